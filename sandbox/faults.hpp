#pragma once
// REST fault injection shared by both stand-in services. A test (or the sandbox's command
// line) arms a fault for the next N requests of one route (a method and a route template
// such as "/channels/{channel_id}/messages"; an empty method or route matches any), or for
// one request in every K of them, and the service applies it before routing: an error
// status, a 429 (per route or global, JSON or the HTML page of a banned address), a dropped
// connection, or a slow reply; or after serving it: an error status or a dropped connection
// in place of a reply to a request that did its work. Loop thread only; owned by each Service.
#include <deque>
#include <string>
#include <string_view>

#include "net/clock.hpp"

namespace sandbox {

// Which requests a fault applies to and how many times (negative: every matching request).
struct FaultTarget {
    FaultTarget(int times_ = 1, std::string method_ = {}, std::string route_ = {}, int every_ = 1)  // NOLINT: brace-init friendly
        : times(times_), method(std::move(method_)), route(std::move(route_)), every(every_ < 1 ? 1 : every_) {}
    int times = 1;
    std::string method;  // "" = any
    std::string route;   // route template after the API prefix; "" = any
    // Hits the every-th matching request (then the 2*every-th ...): a steady rate that a run
    // can repeat exactly, which a random draw would not give.
    int every = 1;
};

struct FaultAction {
    enum class Kind { NONE, STATUS, RATE_LIMIT, DROP };
    Kind kind = Kind::NONE;
    int status = 0;
    double retry_after = 0.0;
    bool global = false;
    bool html = false;         // a 429 as an HTML page, as a banned address gets it
    net::Duration delay{0.0};  // added before the reply (or the drop), whatever the kind
    // The request is served first (a post is stored) and only its reply becomes the status or
    // the drop: a fault the caller cannot tell from one that made nothing. The Corvane
    // stand-in honours it.
    bool after_serving = false;
};

class Faults {
public:
    void fail(FaultTarget target, int status = 500);
    void rate_limit(FaultTarget target, double retry_after, bool global = false);
    void banned(FaultTarget target);
    void drop(FaultTarget target);
    // As fail and drop, but after the request was served (see FaultAction::after_serving).
    void fail_after_serving(FaultTarget target, int status = 500);
    void drop_after_serving(FaultTarget target);
    void delay(FaultTarget target, net::Duration delay);
    void clear();
    [[nodiscard]] bool empty() const noexcept { return rules_.empty(); }

    // Consumes the faults that match this request: every matching delay adds up, and the
    // first armed status / 429 / drop decides the kind.
    FaultAction take(std::string_view method, std::string_view route);

private:
    struct Rule {
        FaultTarget target;
        FaultAction action;
        long long seen = 0;  // matching requests so far, for `every`
    };
    void arm(FaultTarget target, FaultAction action);
    std::deque<Rule> rules_;
};

}  // namespace sandbox
