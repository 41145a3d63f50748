#pragma once
// The monotonic clock every wait in the project goes through. Tests may speed it up so that
// a 5-second back-off passes in 5 ms of real time while code and logs still see 5 seconds.
// Single-threaded like the rest of the loop: set the speed before starting work.
#include <chrono>

namespace net {

using Duration = std::chrono::duration<double>;  // seconds, fractional

class Clock {
public:
    using duration = std::chrono::nanoseconds;
    using rep = duration::rep;
    using period = duration::period;
    using time_point = std::chrono::time_point<Clock, duration>;
    static constexpr bool is_steady = true;

    // Virtual time: real elapsed time since the first call, multiplied by the speed.
    static time_point now();

    // 1.0 is real time; 100.0 makes every sleep a hundred times shorter in real time.
    static void set_speed(double factor);
    static double speed();

    // Real time that passes while `virtual_span` passes on this clock.
    static std::chrono::nanoseconds to_real(Duration virtual_span);
};

// Seconds between two points of the clock, as a real number.
double seconds_between(Clock::time_point from, Clock::time_point to);

// Scoped speed-up for a test; restores the previous speed when it ends.
class ScopedClockSpeed {
public:
    explicit ScopedClockSpeed(double factor) : previous_(Clock::speed()) { Clock::set_speed(factor); }
    ~ScopedClockSpeed() { Clock::set_speed(previous_); }
    ScopedClockSpeed(const ScopedClockSpeed&) = delete;
    ScopedClockSpeed& operator=(const ScopedClockSpeed&) = delete;

private:
    double previous_;
};

}  // namespace net
