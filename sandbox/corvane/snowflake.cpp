/*
 * Makes ids that grow with time, by packing the milliseconds since the service epoch above fixed
 * worker bits and remembering the last id given out, and turns ids and times back into
 * milliseconds and text.
 */
#include "sandbox/corvane/snowflake.hpp"

#include <fmt/format.h>

#include <ctime>

namespace sandbox::corvane {

namespace {
constexpr unsigned TIME_SHIFT = 22;
constexpr std::uint64_t WORKER_BITS = std::uint64_t{1} << 17;  // worker 1, process 0
}  // namespace

std::uint64_t now_unix_ms() {
    using namespace std::chrono;
    return static_cast<std::uint64_t>(
        duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count());
}

std::uint64_t SnowflakeGenerator::next_at(std::uint64_t unix_ms) {
    // Times before the epoch count as 0, since the unsigned subtraction would wrap. One
    // millisecond after it gives 4194304 | 131072 = 4325376, and a second id in that millisecond
    // is 4325377.
    const std::uint64_t ms = unix_ms > SERVICE_EPOCH_MS ? unix_ms - SERVICE_EPOCH_MS : 0;
    std::uint64_t id = (ms << TIME_SHIFT) | WORKER_BITS;
    // Several ids in one millisecond (or a clock stepping back) continue from the last one.
    if (id <= last_) id = last_ + 1;
    last_ = id;
    return id;
}

std::string SnowflakeGenerator::next() { return std::to_string(next_at(now_unix_ms())); }

std::uint64_t snowflake_unix_ms(std::uint64_t id) { return (id >> TIME_SHIFT) + SERVICE_EPOCH_MS; }

std::string iso_timestamp(std::uint64_t unix_ms) {
    const std::time_t secs = static_cast<std::time_t>(unix_ms / 1000);
    std::tm tm{};
    gmtime_r(&secs, &tm);
    // Milliseconds fill the first three of six fraction digits: 1420070400123 ends in
    // "00:00:00.123000+00:00".
    return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:03}000+00:00", tm.tm_year + 1900, tm.tm_mon + 1,
                       tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, unix_ms % 1000);
}

}  // namespace sandbox::corvane
