#pragma once
// The retry decision of the Discord REST loop, kept free of sockets, clocks and logging: what
// one attempt ended with, and its number, in; what the loop does next, out. The loop around it
// (discord/http.cpp) only waits, sends and logs. Pure; any thread.
#include <string_view>

#include "net/clock.hpp"

namespace discord {

struct AttemptResult {
    // False when the attempt failed in transport (refused, reset, timed out) before a reply.
    bool replied = false;
    int status = 0;
    std::string_view body{};  // read only for a 429
    bool global_header = false;  // "X-RateLimit-Global: true"
};

struct RetryDecision {
    enum class Step {
        RETURN,     // hand the reply to the caller, who raises for a non-2xx status
        PROPAGATE,  // rethrow the transport failure unchanged
        BANNED,     // a 429 that is not JSON: the address is banned for a while
        RETRY,      // wait `wait`, then try again
        TOO_LONG,   // a 429 asks for more than net::LONGEST_SERVICE_WAIT: fail with net::WaitTooLong
    };
    Step step = Step::RETURN;
    net::Duration wait{0.0};
    // For a retried 429: whether it limits every route or only this one.
    bool rate_limited = false;
    bool global = false;

    friend bool operator==(const RetryDecision&, const RetryDecision&) = default;
};

// `attempt` counts from 1; `max_attempts` includes the first.
[[nodiscard]] RetryDecision decide_retry(int attempt, int max_attempts, const AttemptResult& result);

// Discord's back-off for 5xx and dropped connections: 1 s, 3 s, 5 s, ...
[[nodiscard]] net::Duration backoff(int attempt);

}  // namespace discord
