// The whole-server copy's live display: the overall line's numbers and time left, the rate
// over the last minute, and the running channels' rows drawn under it.
#include "src/ui/history_dashboard.hpp"

#include <gtest/gtest.h>

#include <sstream>

#include "net/async.hpp"
#include "src/support/terminal_screen.hpp"

namespace {

using gravlin::ui::Console;
using gravlin::ui::ConsoleOptions;
using gravlin::ui::HistoryDashboard;
using gravlin::ui::RecentRate;

// Filled and empty cells use the same glyph, and the text compared is plain, so only the sum of
// the two counts matters: bar(8, 22) equals bar(0, 30). The split just documents the expected
// fill.
std::string bar(int filled, int empty) {
    std::string out;
    for (int i = 0; i < filled + empty; ++i) out += "━";
    return out;
}

TEST(HistoryDashboard, OverallLineShowsDoneTotalRateAndTimeLeft) {
    struct Row {
        const char* name;
        long done;
        long total;
        double per_minute;
        std::string text;
    };
    // Time left is the remaining messages over the rate: (200 - 50) / 30 = 5 min, and 10000 / 100
    // = 100 min, written 1 h 40 min. A rate of 0 drops both the rate and the time, and a total of
    // 0 counts as 100%.
    const Row rows[] = {
        {"a quarter at 30 a minute", 50, 200, 30.0, bar(8, 22) + "  25%  50 / 200 messages · 30 per minute · 5 min left"},
        {"no rate yet: no time left", 0, 200, 0.0, bar(0, 30) + "   0%  0 / 200 messages"},
        {"hours left", 0, 10000, 100.0, bar(0, 30) + "   0%  0 / 10000 messages · 100 per minute · 1 h 40 min left"},
        {"nothing to do is done", 0, 0, 0.0, bar(30, 0) + " 100%  0 / 0 messages"},
        {"all done", 200, 200, 12.0, bar(30, 0) + " 100%  200 / 200 messages · 12 per minute · 0 s left"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(gravlin::ui::dashboard_overall(row.done, row.total, row.per_minute).plain(), row.text);
    }
}

TEST(HistoryDashboard, RateCountsTheLastMinuteOnly) {
    // Times are made up from a fixed start, so the result does not depend on how fast the test
    // runs.
    const net::Clock::time_point t0{};
    using std::chrono::seconds;
    RecentRate young;
    // 15 messages in the 30 s since the start are scaled to a full minute: 15 * 60 / 30 = 30.
    for (int i = 1; i <= 15; ++i) young.add(t0 + seconds(i));
    EXPECT_DOUBLE_EQ(young.per_minute(t0, t0 + seconds(30)), 30.0) << "half a minute counts as its rate so far";

    RecentRate old;
    for (int i = 0; i < 100; ++i) old.add(t0 + seconds(i));
    // At 119 s the window reaches back to 59 s. The message at exactly 59 is a full minute old and
    // no longer counts, which leaves 60 to 99, or 40.
    EXPECT_DOUBLE_EQ(old.per_minute(t0, t0 + seconds(119)), 40.0) << "only seconds 60 to 99 are within the minute";
    EXPECT_DOUBLE_EQ(old.per_minute(t0, t0 + seconds(500)), 0.0);
    // With no time passed and nothing added the rate must be 0, not a division by zero.
    EXPECT_DOUBLE_EQ(RecentRate().per_minute(t0, t0), 0.0);
}

TEST(HistoryDashboard, RunningChannelsShowUnderTheOverallLineAndLeaveWithIt) {
    std::istringstream in;
    std::ostringstream out;
    Console console(in, out, ConsoleOptions{.color = true, .terminal = true, .width = 120});
    net::run([&]() -> net::awaitable<void> {
        HistoryDashboard dashboard(console, 10);
        dashboard.channel_started(0, "general", 4);
        // Channels are known by their index, and the indexes need not be adjacent: 0 and 2 take
        // neighbouring rows.
        dashboard.channel_started(2, "news", 6);
        dashboard.message_done(0);
        dashboard.message_done(2);
        dashboard.message_done(2);
        // Draws at once, so the output read next already holds the three messages counted above.
        console.redraw_live();
        const auto rows = testing_support::screen_rows(out.str());
        EXPECT_EQ(rows.size(), 3u);
        // A size check with ASSERT would not compile here, because it uses a plain return, which a
        // coroutine may not contain. The if guards the indexing instead.
        if (rows.size() == 3u) {
            EXPECT_TRUE(rows[0].find("3 / 10 messages") != std::string::npos) << rows[0];
            EXPECT_EQ(rows[1], "  #general  1 / 4");
            EXPECT_EQ(rows[2], "  #news  2 / 6");
        }
        dashboard.channel_finished(0);
        console.print("#general: 4 copied");
        // Still three rows: the printed line now stands above the live part, which has lost
        // #general and keeps the overall line and #news.
        const auto after = testing_support::screen_rows(out.str());
        EXPECT_EQ(after.size(), 3u);
        if (after.size() == 3u) {
            EXPECT_EQ(after[0], "#general: 4 copied");
            EXPECT_EQ(after[2], "  #news  2 / 6");
        }
        dashboard.stop();
        co_return;
    }());
    // After stop the live rows are gone, while the printed line stays with an empty row below it.
    EXPECT_EQ(testing_support::screen_rows(out.str()), (std::vector<std::string>{"#general: 4 copied", ""}));
}

}  // namespace
