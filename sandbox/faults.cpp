/*
 * Keeps a list of armed rules in arming order and works out from it what should go wrong with a
 * request. The arming calls differ only in the action they build, and they all append through
 * arm(). take() walks the list, merges the rules that match and uses up the counted ones, so it
 * has to be called exactly once per request.
 */
#include "sandbox/faults.hpp"

#include <algorithm>

namespace sandbox {

void Faults::arm(FaultTarget target, FaultAction action) { rules_.push_back({std::move(target), action, 0}); }

namespace {

FaultAction status_action(int status, bool after_serving) {
    FaultAction a;
    a.kind = FaultAction::Kind::STATUS;
    a.status = status;
    a.after_serving = after_serving;
    return a;
}

FaultAction drop_action(bool after_serving) {
    FaultAction a;
    a.kind = FaultAction::Kind::DROP;
    a.after_serving = after_serving;
    return a;
}

}  // namespace

void Faults::fail(FaultTarget target, int status) { arm(std::move(target), status_action(status, false)); }

void Faults::rate_limit(FaultTarget target, double retry_after, bool global) {
    FaultAction a;
    a.kind = FaultAction::Kind::RATE_LIMIT;
    a.status = 429;
    a.retry_after = retry_after;
    a.global = global;
    arm(std::move(target), a);
}

void Faults::banned(FaultTarget target) {
    FaultAction a;
    a.kind = FaultAction::Kind::RATE_LIMIT;
    a.status = 429;
    a.html = true;
    arm(std::move(target), a);
}

void Faults::drop(FaultTarget target) { arm(std::move(target), drop_action(false)); }

void Faults::fail_after_serving(FaultTarget target, int status) {
    arm(std::move(target), status_action(status, true));
}

void Faults::drop_after_serving(FaultTarget target) { arm(std::move(target), drop_action(true)); }

void Faults::delay(FaultTarget target, net::Duration delay) {
    FaultAction a;
    // The kind stays NONE, which is how take() tells a delay from an outcome.
    a.delay = delay;
    arm(std::move(target), a);
}

void Faults::clear() { rules_.clear(); }

FaultAction Faults::take(std::string_view method, std::string_view route) {
    FaultAction out;
    for (auto& rule : rules_) {
        const auto& t = rule.target;
        if (t.times == 0) continue;
        if (!t.method.empty() && t.method != method) continue;
        if (!t.route.empty() && t.route != route) continue;
        const bool is_delay = rule.action.kind == FaultAction::Kind::NONE;
        // A rule passed over here neither counts the request in seen nor loses one of its times.
        if (!is_delay && out.kind != FaultAction::Kind::NONE) continue;  // one outcome per request
        // With every = 3 the third and sixth matching requests are hit; seen keeps growing in
        // between.
        if (++rule.seen % t.every != 0) continue;
        if (is_delay) {
            out.delay += rule.action.delay;
        } else {
            // Assigning the whole action would wipe the delays added up so far.
            const auto delay = out.delay;
            out = rule.action;
            out.delay = delay;
        }
        // A negative count is not lowered, so that rule stays until clear().
        if (rule.target.times > 0) --rule.target.times;
    }
    std::erase_if(rules_, [](const Rule& r) { return r.target.times == 0; });
    return out;
}

}  // namespace sandbox
