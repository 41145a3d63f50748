#include "discord/models/snowflake.hpp"

#include <fmt/chrono.h>
#include <fmt/format.h>

#include <charconv>

#include "discord/errors.hpp"

namespace discord {

Timestamp snowflake_time(std::uint64_t id) {
    return Timestamp(std::chrono::milliseconds(static_cast<std::int64_t>((id >> 22) + DISCORD_EPOCH_MS)));
}

std::string format_timestamp(Timestamp t) {
    auto ms = t.time_since_epoch().count() % 1000;
    auto seconds = std::chrono::time_point_cast<std::chrono::seconds>(t);
    return fmt::format("{:%Y-%m-%dT%H:%M:%S}.{:03d}+00:00", seconds, ms);
}

std::uint64_t parse_snowflake(const nlohmann::json& value) {
    if (value.is_number_unsigned()) return value.get<std::uint64_t>();
    if (value.is_string()) {
        const auto& text = value.get_ref<const std::string&>();
        std::uint64_t id = 0;
        auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), id);
        if (ec == std::errc() && end == text.data() + text.size() && !text.empty()) return id;
    }
    throw DiscordException("Discord sent an id that is not a snowflake: " + value.dump());
}

std::optional<std::uint64_t> optional_snowflake(const nlohmann::json& object, std::string_view key) {
    auto it = object.find(key);
    if (it == object.end() || it->is_null()) return std::nullopt;
    return parse_snowflake(*it);
}

std::optional<std::string> optional_string(const nlohmann::json& object, std::string_view key) {
    auto it = object.find(key);
    if (it == object.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

}  // namespace discord
