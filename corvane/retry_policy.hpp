#pragma once
// The retry decision of HTTPClient::request, kept free of sockets, clocks and logging so that
// every row of the back-off table can be tested as a plain function: what one attempt ended
// with, and its index, in; what the request loop does next, out. Pure; any thread.
#include <optional>
#include <string_view>

namespace corvane {

// Attempts per request, the first included.
inline constexpr int MAX_ATTEMPTS = 5;

struct AttemptResult {
    // Absent when the attempt failed in transport (refused, reset, timed out) before a reply.
    std::optional<int> status;
    // The reply body; read only for a 429.
    std::string_view body{};
    // For a transport failure: the whole request had been written (TransportError::request_sent).
    bool request_sent = false;
    // The request creates a message: it is never repeated once the service may have acted on it.
    bool creates = false;
};

struct RetryDecision {
    enum class Step {
        RETURN,     // 2xx: hand the reply to the caller
        RAISE,      // another status: raise the mapped error
        PROPAGATE,  // transport failure on the last attempt: rethrow it unchanged
        RETRY,      // go to the next attempt after `wait`
        GIVE_UP,    // after `wait`, fail with "Failed after 5 attempts"
        UNKNOWN,    // a creating request may have been acted on: fail with OutcomeUnknown at once
        BANNED,     // a 429 answered with a web page: the address is banned for a while
        TOO_LONG,   // a 429 asks for more than net::LONGEST_SERVICE_WAIT: fail with net::WaitTooLong
    };
    enum class Cause { NONE, RATE_LIMITED, GLOBAL_RATE_LIMIT, SERVER_ERROR, CONNECTION_ERROR };

    Step step = Step::RETURN;
    Cause cause = Cause::NONE;
    // Seconds to sleep before the next attempt (or before giving up). For a global limit it is
    // the pause of the global gate instead, and the loop does not sleep itself.
    double wait = 0.0;

    friend bool operator==(const RetryDecision&, const RetryDecision&) = default;
};

// `attempt` counts from 0 to MAX_ATTEMPTS - 1.
[[nodiscard]] RetryDecision decide_retry(int attempt, const AttemptResult& result);

}  // namespace corvane
