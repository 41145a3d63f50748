#pragma once
// Per-bucket request budgets of the stand-in service, without any I/O: the service asks
// take() for every request and turns the decision into X-RateLimit-* headers or a 429.
// A bucket is one route template plus its major id (channel, guild or webhook); each has a
// fixed window that starts with its first request. A global budget, when set, is shared by
// every request of the bot, as the real service's per-bot limit. Time comes from net::Clock so tests can
// speed it up. Loop thread only; owned by the Service.
#include <map>
#include <string>

#include "net/clock.hpp"

namespace sandbox::corvane {

struct RateDecision {
    bool allowed = true;
    int limit = 0;
    int remaining = 0;
    double reset_after = 0.0;  // seconds until the window of the bucket ends
    std::string bucket_id;     // opaque id sent as X-RateLimit-Bucket
    bool global = false;       // refused for the global budget, not the bucket's
};

class RateLimits {
public:
    RateLimits(int budget, net::Duration window) : budget_(budget), window_(window) {}

    // A different budget for one route ("POST /channels/{channel_id}/messages"); every
    // bucket of that route gets its own window of this size.
    void set_route_budget(const std::string& route, int budget, net::Duration window);
    void set_default_budget(int budget, net::Duration window);
    // Requests of every bucket together per window; 0 (the default) sets no global limit.
    void set_global_budget(int budget, net::Duration window);
    // Forgets every used budget (not the configured budgets).
    void reset();

    // Spends one request of `bucket` (which belongs to `route`) at `now`.
    RateDecision take(const std::string& route, const std::string& bucket, net::Clock::time_point now);
    // Requests refused for an exhausted budget since construction: the 429s a client earned
    // itself by not waiting out a reset (armed faults are not counted here).
    [[nodiscard]] long long refused() const noexcept { return refused_; }

private:
    struct Budget {
        int budget;
        net::Duration window;
    };
    struct Window {
        net::Clock::time_point start;
        int used = 0;
    };
    // The window of `key` at `now`, renewed when its time is up.
    Window& window_at(const std::string& key, net::Duration length, net::Clock::time_point now);

    int budget_;
    net::Duration window_;
    Budget global_{0, net::Duration{1.0}};
    std::map<std::string, Budget> routes_;
    std::map<std::string, Window> windows_;
    long long refused_ = 0;
};

}  // namespace sandbox::corvane
