#pragma once
// The longest wait a service may ask of a copy, shared by both REST clients. A `retry_after`
// or a bucket reset beyond it is not slept out: a hostile or broken reply of 10^7 s would
// stall every channel behind it, so the request fails at once and the caller decides (the
// history copy stops that channel with the reason). Pure; any thread.
#include <stdexcept>
#include <string>

#include <fmt/format.h>

#include "net/clock.hpp"

namespace net {

// Real services ask for seconds, a few minutes at worst during an outage; a quarter of an
// hour leaves room for that and still lets an operator see a copy move.
inline constexpr Duration LONGEST_SERVICE_WAIT{15 * 60.0};

class WaitTooLong : public std::runtime_error {
public:
    explicit WaitTooLong(Duration asked)
        : std::runtime_error(fmt::format("The service asked to wait {:.0f} s, more than the {:.0f} minutes a copy waits",
                                         asked.count(), LONGEST_SERVICE_WAIT.count() / 60.0)),
          asked_(asked) {}

    [[nodiscard]] Duration asked() const noexcept { return asked_; }

private:
    Duration asked_;
};

[[nodiscard]] inline bool too_long(Duration wait) noexcept { return !(wait <= LONGEST_SERVICE_WAIT); }

// Throws WaitTooLong for a wait past the limit (or one that is not a number).
inline void check_wait(Duration wait) {
    if (too_long(wait)) throw WaitTooLong(wait);
}

}  // namespace net
