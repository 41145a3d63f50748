#pragma once
// REST fault injection of the stand-in service. A test arms a fault for the next N requests
// of one route (a method and a route template such as "/channels/{channel_id}/messages"; an
// empty method or route matches any) and the service applies it before routing: an error
// status, a 429 (per route or global), a dropped connection, or a slow reply.
// Loop thread only; owned by the Service, armed by tests through Service::faults().
#include <deque>
#include <optional>
#include <string>
#include <string_view>

#include "net/clock.hpp"

namespace sandbox::corvane {

// Which requests a fault applies to and how many times (negative: every matching request).
struct FaultTarget {
    FaultTarget(int times_ = 1, std::string method_ = {}, std::string route_ = {})  // NOLINT: brace-init friendly
        : times(times_), method(std::move(method_)), route(std::move(route_)) {}
    int times = 1;
    std::string method;  // "" = any
    std::string route;   // route template after the API prefix; "" = any
};

struct FaultAction {
    enum class Kind { NONE, STATUS, RATE_LIMIT, DROP };
    Kind kind = Kind::NONE;
    int status = 0;
    double retry_after = 0.0;
    bool global = false;
    net::Duration delay{0.0};  // added before the reply (or the drop), whatever the kind
};

class Faults {
public:
    void fail(FaultTarget target, int status = 500);
    void rate_limit(FaultTarget target, double retry_after, bool global = false);
    void drop(FaultTarget target);
    void delay(FaultTarget target, net::Duration delay);
    void clear();

    // Consumes the faults that match this request: every matching delay adds up, and the
    // first armed status / 429 / drop decides the kind.
    FaultAction take(std::string_view method, std::string_view route);

private:
    struct Rule {
        FaultTarget target;
        FaultAction action;
    };
    std::deque<Rule> rules_;
};

}  // namespace sandbox::corvane
