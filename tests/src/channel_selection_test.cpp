// The "Channels to copy" answer: all, numbers and ranges, back, and what is refused.
#include "src/core/channel_selection.hpp"

#include <gtest/gtest.h>

namespace {

using gravlin::ChannelSelection;
using Kind = ChannelSelection::Kind;
using Numbers = std::vector<std::size_t>;

// Numbers in an answer are plan rows counted from 1, while has_target is indexed from 0, so row 4
// is has_target[3].
TEST(ChannelSelection, ReadsAllNumbersRangesAndBack) {
    // Plan rows 1..5; row 4 has no target.
    const std::vector<bool> has_target{true, true, true, false, true};
    struct Row {
        const char* answer;
        Kind kind;
        Numbers channels;
        Numbers without_target;
        // Stays empty for the rows refused because of a missing target; without_target tells those
        // instead.
        const char* problem = "";
    };
    // A or an empty answer takes each row that has a target and passes over 4 silently, but naming
    // 4, even inside 3-5, refuses the whole answer. Results are sorted and free of duplicates: 5,
    // 1-2 gives 1, 2, 5 and 1-3,2 gives 1, 2, 3. For 2-9 the message names the end of the range,
    // 9, not 6, the first missing row. A reversed range such as 3-1 is refused, not swapped.
    const Row rows[] = {
        {"A", Kind::CHANNELS, {1, 2, 3, 5}, {}},
        {"", Kind::CHANNELS, {1, 2, 3, 5}, {}},
        {" a ", Kind::CHANNELS, {1, 2, 3, 5}, {}},
        {"B", Kind::BACK, {}, {}},
        {"b", Kind::BACK, {}, {}},
        {"2", Kind::CHANNELS, {2}, {}},
        {"1,3", Kind::CHANNELS, {1, 3}, {}},
        {"5, 1-2", Kind::CHANNELS, {1, 2, 5}, {}},
        {"1-3,2", Kind::CHANNELS, {1, 2, 3}, {}},
        {"3-3", Kind::CHANNELS, {3}, {}},
        {"3-5", Kind::INVALID, {}, {4}},
        {"4", Kind::INVALID, {}, {4}},
        {"6", Kind::INVALID, {}, {}, "There is no channel 6: the plan lists 1 to 5."},
        {"0", Kind::INVALID, {}, {}, "There is no channel 0: the plan lists 1 to 5."},
        {"2-9", Kind::INVALID, {}, {}, "There is no channel 9: the plan lists 1 to 5."},
        {"3-1", Kind::INVALID, {}, {}, "'3-1' is not a channel number or a range such as 3-5."},
        {"x", Kind::INVALID, {}, {}, "'x' is not a channel number or a range such as 3-5."},
        {"1,,2", Kind::INVALID, {}, {}, "'' is not a channel number or a range such as 3-5."},
        {"-2", Kind::INVALID, {}, {}, "'-2' is not a channel number or a range such as 3-5."},
        {"1.5", Kind::INVALID, {}, {}, "'1.5' is not a channel number or a range such as 3-5."},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.answer);
        const ChannelSelection got = gravlin::parse_channel_selection(row.answer, has_target);
        EXPECT_EQ(got.kind, row.kind);
        EXPECT_EQ(got.channels, row.channels);
        EXPECT_EQ(got.without_target, row.without_target);
        EXPECT_EQ(got.problem, row.problem);
    }
}

TEST(ChannelSelection, AllOfAPlanWithoutTargetsIsEmpty) {
    // Nothing to copy is still an accepted answer of kind CHANNELS, so kind alone does not tell
    // that there is work to do.
    const ChannelSelection got = gravlin::parse_channel_selection("A", {false, false});
    EXPECT_EQ(got.kind, Kind::CHANNELS);
    EXPECT_TRUE(got.channels.empty());
}

}  // namespace
