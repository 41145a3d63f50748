#include "corvane/rate_limiter.hpp"

#include <charconv>
#include <cmath>
#include <type_traits>

#include "corvane/loggers.hpp"
#include "net/log.hpp"
#include "net/text.hpp"
#include "net/wait_limit.hpp"

namespace corvane {

namespace {

template <class T>
std::optional<T> parse_number(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    auto s = net::trim(*text);
    T value{};
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (ec != std::errc{} || end != s.data() + s.size()) return std::nullopt;
    // "inf" and "nan" parse, but no clock can wait that long; treat them as missing.
    if constexpr (std::is_floating_point_v<T>)
        if (!std::isfinite(value)) return std::nullopt;
    return value;
}

net::awaitable<void> open_after(std::shared_ptr<net::Gate> gate, double seconds) {
    co_await net::sleep(net::Duration(seconds));
    gate->open();
}

}  // namespace

std::optional<double> bucket_wait_from_headers(const net::Headers& headers) {
    auto remaining = parse_number<long long>(headers.get("X-RateLimit-Remaining"));
    auto reset_after = parse_number<double>(headers.get("X-RateLimit-Reset-After"));
    if (remaining && *remaining == 0 && reset_after) return *reset_after;
    return std::nullopt;
}

RateLimiter::RateLimiter() : _global_lock(std::make_shared<net::Gate>(true)) {}

net::awaitable<net::Mutex::Hold> RateLimiter::acquire(std::string bucket) {
    // The gate is only looked at here: an attempt that got past it is not held back later.
    auto gate = _global_lock;
    co_await gate->wait();
    auto& slot = _locks[bucket];
    if (!slot) slot = std::make_unique<net::Mutex>();
    net::Mutex* lock = slot.get();  // entries are never removed, so the pointer stays valid
    auto hold = co_await lock->scoped();
    if (auto it = _reset_times.find(bucket); it != _reset_times.end()) {
        auto now = net::Clock::now();
        if (now < it->second) {
            double wait = net::seconds_between(now, it->second);
            loggers::http().debug("Rate limited on bucket {}, waiting {:.2f}s", bucket, wait);
            net::check_wait(net::Duration(wait));
            co_await net::sleep(net::Duration(wait));
        }
    }
    co_return hold;
}

void RateLimiter::release(const std::string& bucket, const net::Headers& headers, net::Mutex::Hold& hold) {
    if (auto wait = bucket_wait_from_headers(headers)) {
        _reset_times[bucket] = net::Clock::now() + std::chrono::duration_cast<net::Clock::duration>(net::Duration(*wait));
        loggers::http().debug("Bucket {} exhausted, reset in {:.2f}s", bucket, *wait);
    } else {
        _reset_times.erase(bucket);
    }
    hold.release();
}

void RateLimiter::set_global(double retry_after) {
    _global_lock->close();
    loggers::http().warning("Global rate limit hit, pausing for {:.2f}s", retry_after);
    // Each limit gets its own timer; the first to end opens the gate for everybody.
    net::spawn_detached(open_after(_global_lock, retry_after), "corvane.http");
}

std::optional<net::Clock::time_point> RateLimiter::reset_time(const std::string& bucket) const {
    auto it = _reset_times.find(bucket);
    if (it == _reset_times.end()) return std::nullopt;
    return it->second;
}

}  // namespace corvane
