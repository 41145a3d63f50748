/*
 * Counts requests in fixed windows kept in one map, one per bucket plus one for the global budget.
 * take() picks the route's budget or the default, checks the bucket and then the global window,
 * and charges both only if neither refuses. Changing a budget leaves running windows alone: their
 * counts are compared with the new budget at the next request.
 */
#include "sandbox/corvane/rate_limits.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>

namespace sandbox::corvane {

namespace {
std::string opaque_id(const std::string& key) {
    std::uint64_t h = 1469598103934665603ULL;  // FNV-1a: stable across runs, unlike std::hash
    for (unsigned char c : key) {
        h ^= c;
        h *= 1099511628211ULL;
    }
    return fmt::format("{:016x}", h);
}
}  // namespace

void RateLimits::set_route_budget(const std::string& route, int budget, net::Duration window) {
    routes_[route] = Budget{budget, window};
}

void RateLimits::set_default_budget(int budget, net::Duration window) {
    budget_ = budget;
    window_ = window;
}

void RateLimits::set_global_budget(int budget, net::Duration window) { global_ = Budget{budget, window}; }

void RateLimits::reset() { windows_.clear(); }

// try_emplace leaves an existing window as it is. With a length of 1 s and a start at 10.0, a
// request at 10.9 still counts in it and one at 11.0 starts a new one.
RateLimits::Window& RateLimits::window_at(const std::string& key, net::Duration length, net::Clock::time_point now) {
    auto [it, fresh] = windows_.try_emplace(key, Window{now, 0});
    Window& w = it->second;
    if (!fresh && now >= w.start + std::chrono::duration_cast<net::Clock::duration>(length)) w = Window{now, 0};
    return w;
}

RateDecision RateLimits::take(const std::string& route, const std::string& bucket, net::Clock::time_point now) {
    Budget b{budget_, window_};
    if (auto it = routes_.find(route); it != routes_.end()) b = it->second;
    // Held across the later insertion of the global window, which is sound because std::map does
    // not move its elements.
    Window& w = window_at(bucket, b.window, now);
    const auto left = [now](const Window& of, net::Duration length) {
        return std::max(0.0, net::seconds_between(now, of.start + std::chrono::duration_cast<net::Clock::duration>(length)));
    };

    RateDecision d;
    d.limit = b.budget;
    d.bucket_id = opaque_id(bucket);
    d.reset_after = left(w, b.window);
    if (w.used >= b.budget) {
        d.allowed = false;
        d.remaining = 0;
        ++refused_;
        return d;
    }
    if (global_.budget > 0) {
        // Not a bucket name: a route key always starts with its method.
        Window& g = window_at("*global", global_.window, now);
        if (g.used >= global_.budget) {
            d.allowed = false;
            d.global = true;
            d.remaining = b.budget - w.used;
            d.reset_after = left(g, global_.window);
            ++refused_;
            return d;
        }
        ++g.used;
    }
    ++w.used;
    d.remaining = b.budget - w.used;
    return d;
}

}  // namespace sandbox::corvane
