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

void RateLimits::reset() { windows_.clear(); }

RateDecision RateLimits::take(const std::string& route, const std::string& bucket, net::Clock::time_point now) {
    Budget b{budget_, window_};
    if (auto it = routes_.find(route); it != routes_.end()) b = it->second;
    const auto window = std::chrono::duration_cast<net::Clock::duration>(b.window);

    auto [it, fresh] = windows_.try_emplace(bucket, Window{now, 0});
    Window& w = it->second;
    if (!fresh && now >= w.start + window) w = Window{now, 0};

    RateDecision d;
    d.limit = b.budget;
    d.bucket_id = opaque_id(bucket);
    d.reset_after = std::max(0.0, net::seconds_between(now, w.start + window));
    if (w.used >= b.budget) {
        d.allowed = false;
        d.remaining = 0;
        ++refused_;
        return d;
    }
    ++w.used;
    d.remaining = b.budget - w.used;
    return d;
}

}  // namespace sandbox::corvane
