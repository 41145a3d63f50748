#pragma once
// The answer to "Channels to copy" on the whole-server history screen: `A` (every channel with
// a target), numbers and ranges such as `1,3-5`, or `B` (back). Pure.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace gravlin {

struct ChannelSelection {
    enum class Kind { CHANNELS, BACK, INVALID };
    Kind kind = Kind::INVALID;
    // 1-based plan numbers, ascending, each once.
    std::vector<std::size_t> channels;
    // Numbers asked for whose channel has no target (then kind is INVALID).
    std::vector<std::size_t> without_target;
    // Why the answer does not read, for the screen's red line.
    std::string problem;
};

// `has_target[i]`: whether plan row i + 1 has a target channel. Blanks around the answer and
// its parts are ignored; `a` and `b` count as `A` and `B`.
ChannelSelection parse_channel_selection(std::string_view answer, const std::vector<bool>& has_target);

}  // namespace gravlin
