#include "corvane/models/snowflake_time.hpp"

#include "corvane/models/json_fields.hpp"

namespace corvane {

DateTime snowflake_to_datetime(std::uint64_t snowflake) {
    const auto ms = static_cast<std::int64_t>(snowflake >> 22) + CORVANE_EPOCH;
    return DateTime{std::chrono::milliseconds{ms}};
}

DateTime snowflake_to_datetime(std::string_view snowflake) {
    return snowflake_to_datetime(detail::parse_snowflake_text(snowflake));
}

std::int64_t datetime_to_snowflake_ms(std::int64_t unix_ms) {
    // Shift as unsigned: the result for times before the epoch is negative by design, and a
    // left shift of a negative signed value is not something to lean on.
    const auto offset = static_cast<std::uint64_t>(unix_ms - CORVANE_EPOCH);
    return static_cast<std::int64_t>(offset << 22);
}

}  // namespace corvane
