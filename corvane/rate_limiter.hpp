#pragma once
// RateLimiter: spaces the REST calls of one HTTPClient per bucket and pauses all of them on a
// global limit. Loop thread only; owned by its HTTPClient, never shared. The global gate is
// shared with the detached timers that reopen it, so a timer may outlive the limiter.
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "net/async.hpp"
#include "net/clock.hpp"
#include "net/headers.hpp"

namespace corvane {

// How long a bucket stays closed after a reply with these headers: Reset-After seconds when
// Remaining is 0 and Reset-After is present, otherwise none (the bucket is open again).
// Values that are not finite numbers ("inf", "nan", "1e999") count as missing.
std::optional<double> bucket_wait_from_headers(const net::Headers& headers);

class RateLimiter {
public:
    RateLimiter();
    RateLimiter(const RateLimiter&) = delete;
    RateLimiter& operator=(const RateLimiter&) = delete;

    // Waits for the global gate, then takes the bucket's lock (FIFO), then sleeps out the
    // bucket's reset time if it has one. The returned hold keeps the bucket's lock.
    [[nodiscard]] net::awaitable<net::Mutex::Hold> acquire(std::string bucket);
    // Learns the bucket's reset time from a reply's headers and gives the lock back.
    void release(const std::string& bucket, const net::Headers& headers, net::Mutex::Hold& hold);
    // Closes the gate and starts a timer that opens it after `retry_after` seconds.
    void set_global(double retry_after);

    [[nodiscard]] bool global_open() const noexcept { return _global_lock->is_open(); }
    [[nodiscard]] std::optional<net::Clock::time_point> reset_time(const std::string& bucket) const;

private:
    std::map<std::string, std::unique_ptr<net::Mutex>> _locks;
    std::map<std::string, net::Clock::time_point> _reset_times;
    std::shared_ptr<net::Gate> _global_lock;
};

}  // namespace corvane
