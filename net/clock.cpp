/*
 * Derives a scaled clock from the steady clock, using one process-wide, unlocked state that holds
 * a real base, a virtual base and a speed.
 */
#include "net/clock.hpp"

namespace net {
namespace {

// Virtual time is rebased whenever the speed changes, so it never jumps backwards.
struct ClockState {
    std::chrono::steady_clock::time_point real_base = std::chrono::steady_clock::now();
    std::chrono::nanoseconds virtual_base{0};
    double speed = 1.0;
};

ClockState& state() {
    static ClockState s;
    return s;
}

// With a virtual base of 10 s, 2 s of real time at speed 100 reads as 210 s.
std::chrono::nanoseconds virtual_now(const ClockState& s) {
    auto real = std::chrono::steady_clock::now() - s.real_base;
    return s.virtual_base + std::chrono::nanoseconds(static_cast<std::int64_t>(
                                static_cast<double>(real.count()) * s.speed));
}

}  // namespace

Clock::time_point Clock::now() { return time_point(virtual_now(state())); }

void Clock::set_speed(double factor) {
    auto& s = state();
    // Must come first: the time elapsed so far has to be scaled by the old speed from the old real
    // base.
    s.virtual_base = virtual_now(s);
    s.real_base = std::chrono::steady_clock::now();
    // Keeps the speed above zero, since to_real() divides by it.
    s.speed = factor > 0 ? factor : 1.0;
}

double Clock::speed() { return state().speed; }

std::chrono::nanoseconds Clock::to_real(Duration virtual_span) {
    if (virtual_span.count() <= 0) return std::chrono::nanoseconds(0);
    return std::chrono::nanoseconds(
        static_cast<std::int64_t>(virtual_span.count() * 1e9 / state().speed));
}

double seconds_between(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

}  // namespace net
