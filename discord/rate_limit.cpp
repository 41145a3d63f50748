#include "discord/rate_limit.hpp"

#include <cmath>
#include <cstdlib>

namespace discord {

namespace {

// A header's number when it is one and lies in [0, most]; anything else ("inf", "nan", a
// negative or absurd value) counts as missing, since converting it would be undefined.
std::optional<double> header_number(const net::Headers& headers, std::string_view name, double most) {
    auto text = headers.get(name);
    if (!text || text->empty()) return std::nullopt;
    char* end = nullptr;
    double value = std::strtod(text->c_str(), &end);
    if (end == text->c_str() || !std::isfinite(value) || value < 0 || value > most) return std::nullopt;
    return value;
}

// Bounds that no real reply comes near: a count of a billion requests, a wait of a year.
constexpr double MOST_REQUESTS = 1e9;
constexpr double MOST_SECONDS = 365.0 * 24 * 3600;

net::Clock::duration to_clock(net::Duration d) {
    return std::chrono::duration_cast<net::Clock::duration>(d);
}

}  // namespace

std::string RateLimiter::bucket_key(const Route& route) const {
    auto it = hashes_.find(route.key());
    const std::string& base = it == hashes_.end() ? route.key() : it->second;
    return base + "|" + route.major_params();
}

std::optional<std::string> RateLimiter::bucket_of(const Route& route) const {
    auto it = hashes_.find(route.key());
    if (it == hashes_.end()) return std::nullopt;
    return it->second;
}

net::Duration RateLimiter::acquire(const Route& route, TimePoint now) {
    if (global_until_ && now < *global_until_) return *global_until_ - now;
    auto it = buckets_.find(bucket_key(route));
    if (it == buckets_.end()) return net::Duration(0);  // nothing known yet: the first reply tells
    Bucket& b = it->second;
    if (b.reset_at && now >= *b.reset_at) {
        // The window has passed: the allowance is whole again until a reply says otherwise.
        b.remaining = b.limit.value_or(1);
        b.reset_at.reset();
    }
    if (b.remaining > 0) {
        --b.remaining;
        return net::Duration(0);
    }
    if (!b.reset_at) {
        // Used up with no known reset (concurrent callers before the first reply): let it go
        // and let the reply's headers correct the state.
        return net::Duration(0);
    }
    return *b.reset_at - now;
}

void RateLimiter::update(const Route& route, const net::Headers& headers, TimePoint now) {
    if (auto hash = headers.get("X-RateLimit-Bucket"); hash && !hash->empty()) hashes_[route.key()] = *hash;
    auto remaining = header_number(headers, "X-RateLimit-Remaining", MOST_REQUESTS);
    auto reset_after = header_number(headers, "X-RateLimit-Reset-After", MOST_SECONDS);
    if (!remaining && !reset_after) return;
    Bucket& b = buckets_[bucket_key(route)];
    if (auto limit = header_number(headers, "X-RateLimit-Limit", MOST_REQUESTS)) b.limit = static_cast<int>(*limit);
    if (remaining) b.remaining = static_cast<int>(*remaining);
    if (reset_after) b.reset_at = now + to_clock(net::Duration(*reset_after));
}

void RateLimiter::on_rate_limited(const Route& route, net::Duration retry_after, bool global, TimePoint now) {
    auto until = now + to_clock(retry_after);
    if (global) {
        if (!global_until_ || *global_until_ < until) global_until_ = until;
        return;
    }
    Bucket& b = buckets_[bucket_key(route)];
    b.remaining = 0;
    b.reset_at = until;
}

}  // namespace discord
