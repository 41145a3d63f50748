#pragma once
// Id generator of the stand-in service: real-looking snowflakes (milliseconds since the
// service epoch in the upper 42 bits, a per-millisecond counter below), handed out as decimal
// text. Ids only grow, even when the wall clock steps back. Loop thread only; owned by the Store.
#include <chrono>
#include <cstdint>
#include <string>

namespace sandbox::corvane {

// 2015-01-01T00:00:00.000Z in milliseconds after the Unix epoch.
inline constexpr std::uint64_t SERVICE_EPOCH_MS = 1420070400000ULL;

class SnowflakeGenerator {
public:
    // The next id, taken from the wall clock.
    std::string next();
    // The next id for a given wall-clock time in milliseconds after the Unix epoch (tests).
    std::uint64_t next_at(std::uint64_t unix_ms);

private:
    std::uint64_t last_ = 0;
};

// Milliseconds after the Unix epoch encoded in a snowflake.
std::uint64_t snowflake_unix_ms(std::uint64_t id);

// "2024-05-01T12:00:00.123000+00:00" for a wall-clock time in milliseconds.
std::string iso_timestamp(std::uint64_t unix_ms);
std::uint64_t now_unix_ms();

}  // namespace sandbox::corvane
