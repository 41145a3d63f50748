#pragma once
// Discord's rate-limit arithmetic without any I/O: reply headers and the time in, waits out.
// Routes map to bucket hashes learnt from X-RateLimit-Bucket (several routes may share one);
// a bucket is kept per hash and major parameter. A 429 sets the bucket or, when "global",
// every route aside. One instance per client, loop thread only.
#include <map>
#include <optional>
#include <string>

#include "discord/route.hpp"
#include "net/clock.hpp"
#include "net/headers.hpp"

namespace discord {

class RateLimiter {
public:
    using TimePoint = net::Clock::time_point;

    // How long a request on `route` must wait before it may be sent. Zero means "go now", and
    // then one request of the bucket's allowance is taken, so a second caller sees it used up.
    [[nodiscard]] net::Duration acquire(const Route& route, TimePoint now);

    // Records the X-RateLimit-* headers of any reply on `route`.
    void update(const Route& route, const net::Headers& headers, TimePoint now);

    // Records a 429: the bucket (or, when `global`, every route) is closed for `retry_after`.
    void on_rate_limited(const Route& route, net::Duration retry_after, bool global, TimePoint now);

    // Bucket hash learnt for the route, if any (for logs and tests).
    [[nodiscard]] std::optional<std::string> bucket_of(const Route& route) const;

private:
    struct Bucket {
        std::optional<int> limit;
        int remaining = 1;
        std::optional<TimePoint> reset_at;
    };
    std::string bucket_key(const Route& route) const;

    std::map<std::string, std::string> hashes_;  // route key -> bucket hash
    std::map<std::string, Bucket> buckets_;      // hash (or route key) + major params -> state
    std::optional<TimePoint> global_until_;
};

}  // namespace discord
