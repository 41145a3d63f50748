/*
 * Turns a typed answer into a list of plan rows. Blank, `a` and `b` are settled first; anything
 * else is read part by part between commas, then sorted, freed of duplicates and checked against
 * `has_target`. A result starts as INVALID, so each successful path has to set its kind.
 */
#include "src/core/channel_selection.hpp"

#include <algorithm>
#include <charconv>
#include <optional>

#include <fmt/format.h>

#include "net/text.hpp"

namespace gravlin {
namespace {

// The whole text must be digits that fit: "3x", "+3", an empty part and an overflowing number all
// give nullopt.
std::optional<std::size_t> plan_number(std::string_view text) {
    text = net::trim(text);
    std::size_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

ChannelSelection invalid(std::string problem) {
    ChannelSelection out;
    out.problem = std::move(problem);
    return out;
}

}  // namespace

ChannelSelection parse_channel_selection(std::string_view answer, const std::vector<bool>& has_target) {
    const std::string_view trimmed = net::trim(answer);
    const std::string word = net::lower(trimmed);
    ChannelSelection out;
    if (word == "b") {
        out.kind = ChannelSelection::Kind::BACK;
        return out;
    }
    if (word.empty() || word == "a") {
        // With no targets at all this still returns CHANNELS, with an empty list.
        for (std::size_t i = 0; i < has_target.size(); ++i)
            if (has_target[i]) out.channels.push_back(i + 1);
        out.kind = ChannelSelection::Kind::CHANNELS;
        return out;
    }
    const std::size_t rows = has_target.size();
    std::string_view rest = trimmed;
    // A single trailing comma is accepted, since "1," leaves nothing to read; "1,,3" has an empty
    // part and is refused.
    while (!rest.empty()) {
        const auto comma = rest.find(',');
        const std::string_view part = net::trim(rest.substr(0, comma));
        rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
        const auto dash = part.find('-');
        const auto first = plan_number(part.substr(0, dash));
        // A lone number is a range of one. "1-2-3" fails because "2-3" is not a number.
        const auto last = dash == std::string_view::npos ? first : plan_number(part.substr(dash + 1));
        if (!first || !last || *first > *last)
            return invalid(fmt::format("'{}' is not a channel number or a range such as 3-5.", part));
        // Checked before the range is expanded, so a huge upper end cannot fill the list.
        if (*first < 1 || *last > rows)
            return invalid(fmt::format("There is no channel {}: the plan lists 1 to {}.", *first < 1 ? *first : *last,
                                       rows));
        for (std::size_t n = *first; n <= *last; ++n) out.channels.push_back(n);
    }
    // unique() drops only neighbouring repeats, hence the sort: "3-5,4" gives 3, 4, 5, 4 and ends
    // as 3, 4, 5.
    std::sort(out.channels.begin(), out.channels.end());
    out.channels.erase(std::unique(out.channels.begin(), out.channels.end()), out.channels.end());
    for (const std::size_t n : out.channels)
        if (!has_target[n - 1]) out.without_target.push_back(n);
    if (!out.without_target.empty()) {
        out.channels.clear();
        return out;  // INVALID: the screen names them
    }
    out.kind = ChannelSelection::Kind::CHANNELS;
    return out;
}

}  // namespace gravlin
