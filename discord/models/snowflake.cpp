/*
 * Converts between ids, UTC time points and text, and reads ids and strings out of JSON. An id
 * holds its time above the low 22 bits, so a shift by 22 and the epoch offset lead from one to the
 * other. Both formatters share one helper, and the parser accepts just the millisecond form. The
 * JSON readers differ in strictness: a malformed id throws, while a value that is not a string
 * reads as absent.
 */
#include "discord/models/snowflake.hpp"

#include <fmt/format.h>

#include <charconv>

#include "discord/errors.hpp"
#include "net/json_bounds.hpp"

namespace discord {

Timestamp snowflake_time(std::uint64_t id) {
    return Timestamp(std::chrono::milliseconds(static_cast<std::int64_t>((id >> 22) + DISCORD_EPOCH_MS)));
}

namespace {

// Worked out from the time point alone: fmt's time point formatting goes through localtime(),
// and the machine's time zone must never shift a time that says it is UTC.
std::string utc_fields(Timestamp t, const char* date_time_separator, bool milliseconds) {
    using namespace std::chrono;
    // Rounds down rather than toward zero, so the time of day is never negative before 1970: -1 ms
    // gives 1969-12-31 23:59:59.999.
    const auto day = floor<days>(t);
    const year_month_day date{day};
    const hh_mm_ss<std::chrono::milliseconds> time{t - day};
    std::string text = fmt::format("{:04}-{:02}-{:02}{}{:02}:{:02}:{:02}", static_cast<int>(date.year()),
                                   static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                                   date_time_separator, time.hours().count(), time.minutes().count(),
                                   time.seconds().count());
    if (milliseconds) text += fmt::format(".{:03}", time.subseconds().count());
    return text;
}

}  // namespace

std::string format_timestamp(Timestamp t) { return utc_fields(t, "T", true) + "+00:00"; }

std::string format_utc_seconds(Timestamp t) { return utc_fields(t, " ", false); }

std::optional<Timestamp> parse_timestamp(std::string_view text) {
    // Exactly "YYYY-MM-DDTHH:MM:SS.mmm+00:00", digits where digits belong.
    static constexpr std::string_view shape = "0000-00-00T00:00:00.000+00:00";
    if (text.size() != shape.size()) return std::nullopt;
    for (std::size_t i = 0; i < shape.size(); ++i) {
        const bool digit = text[i] >= '0' && text[i] <= '9';
        // A '0' in the shape stands for any digit; other characters must match exactly.
        if (shape[i] == '0' ? !digit : text[i] != shape[i]) return std::nullopt;
    }
    // Relies on the loop above having proved that these positions hold digits.
    auto number = [&](std::size_t at, std::size_t len) {
        int v = 0;
        for (std::size_t i = at; i < at + len; ++i) v = v * 10 + (text[i] - '0');
        return v;
    };
    using namespace std::chrono;
    const year_month_day date{year{number(0, 4)}, month{static_cast<unsigned>(number(5, 2))},
                              day{static_cast<unsigned>(number(8, 2))}};
    // The shape alone lets 2021-02-30 or 25:00:00 through. A leap second, written as :60, is
    // refused too.
    if (!date.ok() || number(11, 2) > 23 || number(14, 2) > 59 || number(17, 2) > 59) return std::nullopt;
    return Timestamp(sys_days(date).time_since_epoch() + hours(number(11, 2)) + minutes(number(14, 2)) +
                     seconds(number(17, 2)) + milliseconds(number(20, 3)));
}

std::uint64_t first_snowflake_at(Timestamp t) {
    const auto ms = t.time_since_epoch().count();
    // Without this an earlier time would wrap around in the unsigned subtraction below.
    if (ms <= static_cast<std::int64_t>(DISCORD_EPOCH_MS)) return 0;
    // The low 22 bits stay zero, giving the smallest id of that millisecond: 1 ms after the epoch
    // yields 4194304.
    return (static_cast<std::uint64_t>(ms) - DISCORD_EPOCH_MS) << 22;
}

std::uint64_t parse_snowflake(const nlohmann::json& value) {
    if (value.is_number_unsigned()) return value.get<std::uint64_t>();
    if (value.is_string()) {
        const auto& text = value.get_ref<const std::string&>();
        std::uint64_t id = 0;
        auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), id);
        // Parsing stops at the first non-digit, so the end check is what refuses "12ab"; a value
        // beyond 64 bits sets ec.
        if (ec == std::errc() && end == text.data() + text.size() && !text.empty()) return id;
    }
    throw DiscordException("Discord sent an id that is not a snowflake: " + net::json_excerpt(value));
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
