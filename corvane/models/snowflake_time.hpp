#pragma once
// Conversions between snowflake ids and UTC time points. Pure functions, any thread.
// The upper 42 bits of an id count milliseconds since CORVANE_EPOCH; the lower 22 bits are
// not interpreted here.
#include <chrono>
#include <cstdint>
#include <string_view>

namespace corvane {

// 2015-01-01T00:00:00.000Z, in milliseconds after the Unix epoch.
inline constexpr std::int64_t CORVANE_EPOCH = 1420070400000;

using DateTime = std::chrono::sys_time<std::chrono::milliseconds>;

[[nodiscard]] DateTime snowflake_to_datetime(std::uint64_t snowflake);
// Decimal text; anything else fails with std::invalid_argument.
[[nodiscard]] DateTime snowflake_to_datetime(std::string_view snowflake);

// The smallest id of the time point's millisecond (lower 22 bits zero), for "before"/"after"
// bounds of paged look-ups. No range check: a time before the epoch gives a negative value.
[[nodiscard]] std::int64_t datetime_to_snowflake_ms(std::int64_t unix_ms);

template <class Duration>
[[nodiscard]] std::int64_t datetime_to_snowflake(std::chrono::sys_time<Duration> dt) {
    // duration_cast truncates toward zero, as the bound must for times before 1970 too.
    return datetime_to_snowflake_ms(
        std::chrono::duration_cast<std::chrono::milliseconds>(dt.time_since_epoch()).count());
}

}  // namespace corvane
