// The estimate a whole-server copy shows before it starts: list scheduling of the channels,
// then the duration as the screen writes it.
#include "src/core/history_estimate.hpp"

#include <gtest/gtest.h>

namespace {

using std::chrono::seconds;

// Channels are taken in list order, each by the slot that frees first, and the estimate is when
// the last slot ends. For {10, 30, 10} on two slots, the first two take 3 s and 9 s; the third
// starts at 3 and ends at 6, so the answer is 9 s.
TEST(HistoryEstimate, SchedulesChannelsInOrderOnKSlots) {
    struct Row {
        const char* name;
        std::vector<long> messages;
        seconds delay;
        std::size_t at_once;
        seconds expected;
    };
    // Each message costs the delay plus 0.3 s.
    const Row rows[] = {
        {"one channel", {100}, seconds(1), 1, seconds(130)},
        {"one at a time adds up", {100, 100}, seconds(1), 1, seconds(260)},
        {"two at once halve it", {100, 100}, seconds(1), 2, seconds(130)},
        {"the busiest channel is the floor", {1000, 10, 10}, seconds(0), 3, seconds(300)},
        {"the next channel takes the first free slot", {10, 30, 10}, seconds(0), 2, seconds(9)},
        {"no delay still costs the posts", {10}, seconds(0), 1, seconds(3)},
        {"zero at once counts as one", {10, 10}, seconds(0), 0, seconds(6)},
        {"nothing left", {}, seconds(2), 3, seconds(0)},
        {"a channel with nothing left", {0, 0}, seconds(2), 1, seconds(0)},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(gravlin::estimate_copy_time(row.messages, row.delay, row.at_once), row.expected);
    }
}

TEST(HistoryEstimate, WritesDurationsInHoursMinutesOrSeconds) {
    struct Row {
        long seconds;
        const char* text;
    };
    // From a minute up, part minutes round up: 61 s is 2 min and 3901 s is 66 min, so 1 h 06 min.
    // Rounding comes before the split into hours, so 3599 s becomes 1 h 00 min and not 60 min.
    // Hours do not turn into days, and a negative duration reads as 0 s.
    const Row rows[] = {
        {0, "0 s"},      {40, "40 s"},           {59, "59 s"},           {60, "1 min"},
        {61, "2 min"},   {720, "12 min"},        {3599, "1 h 00 min"},       {3600, "1 h 00 min"},
        {3900, "1 h 05 min"}, {3901, "1 h 06 min"}, {90000, "25 h 00 min"}, {-5, "0 s"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.seconds);
        // The outer seconds is the chrono type; row.seconds is the plain number that Row holds
        // under the same name.
        EXPECT_EQ(gravlin::duration_text(seconds(row.seconds)), row.text);
    }
}

}  // namespace
