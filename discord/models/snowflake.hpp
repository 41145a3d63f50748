#pragma once
// Discord ids: 64-bit integers sent as decimal text, whose upper 42 bits count milliseconds
// since Discord's epoch (2015-01-01). Helpers to read them from JSON; pure functions.
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace discord {

inline constexpr std::uint64_t DISCORD_EPOCH_MS = 1420070400000ULL;

using Timestamp = std::chrono::time_point<std::chrono::system_clock, std::chrono::milliseconds>;

// The creation time an id carries.
Timestamp snowflake_time(std::uint64_t id);
// "2021-03-04T05:06:07.089+00:00" (UTC, milliseconds), whatever the machine's time zone.
std::string format_timestamp(Timestamp t);
// "2021-03-04 05:06:07" (UTC, whole seconds), whatever the machine's time zone.
std::string format_utc_seconds(Timestamp t);
// The time format_timestamp wrote; absent for any other text.
std::optional<Timestamp> parse_timestamp(std::string_view text);
// The smallest id created at `t` or later (0 before the epoch).
std::uint64_t first_snowflake_at(Timestamp t);

// Reads an id given as decimal text (or, leniently, a JSON number). Throws DiscordException
// when the value is neither.
std::uint64_t parse_snowflake(const nlohmann::json& value);
// The id under `key`, absent when the key is missing or null.
std::optional<std::uint64_t> optional_snowflake(const nlohmann::json& object, std::string_view key);
// The text under `key`, absent when the key is missing or null.
std::optional<std::string> optional_string(const nlohmann::json& object, std::string_view key);

}  // namespace discord
