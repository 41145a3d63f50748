// The engine's progress callbacks as the screens draw them: the line each kind of callback
// writes, its colour, and whether it moves the bar.
#include "src/ui/progress_adapter.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <sstream>
#include <string>

namespace {

namespace ui = gravlin::ui;
namespace styles = gravlin::ui::styles;

// One callback to drive and the state its task must be in afterwards.
struct AdapterCase {
    const char* name;
    // Makes the callback and awaits one report through it (the callback outlives the await).
    std::function<void(const gravlin::ProgressAdapter&)> report;
    std::string line;
    ui::Style style;
    std::optional<double> total;  // absent: the bar was left as it was
    double completed;
};

// The tasks start without a total, so a total that is still absent after the report shows that the
// bar was left alone. For the counting callbacks the numbers come as position and then total: 2, 5
// gives completed 2 of 5.
TEST(ProgressAdapter, EachCallbackWritesItsLineAndMovesTheBarWhenItCounts) {
    const AdapterCase cases[] = {
        {"an item after a prefix",
         [](const gravlin::ProgressAdapter& a) {
             const auto report = a.items("Syncing Role: ");
             net::run(report("Mods", 2, 5));
         },
         "Syncing Role: Mods", styles::CYAN, 5.0, 2},
        {"an item of a kind",
         [](const gravlin::ProgressAdapter& a) {
             // The report takes the name before the kind, but the line shows the kind first:
             // "wave", "Emoji" becomes "Emoji: wave".
             const auto report = a.kinds("Copying ");
             net::run(report("wave", "Emoji", 1, 3));
         },
         "Copying Emoji: wave", styles::CYAN, 3.0, 1},
        {"a channel in the usual status",
         [](const gravlin::ProgressAdapter& a) {
             // The second argument is the usual status. A report in that status keeps the
             // adapter's own colour, and a different one, such as "Skipping" below, turns the line
             // yellow.
             const auto report = a.channels(" Channel: ", "Copying");
             net::run(report("general", "Copying", 4, 9));
         },
         "Copying Channel: general", styles::CYAN, 9.0, 4},
        {"a channel in another status stands out",
         [](const gravlin::ProgressAdapter& a) {
             const auto report = a.channels(" Channel: ", "Copying");
             net::run(report("general", "Skipping", 4, 9));
         },
         "Skipping Channel: general", styles::YELLOW, 9.0, 4},
        {"a running count leaves the bar",
         [](const gravlin::ProgressAdapter& a) {
             const auto report = a.counts("Migrated ", " messages...");
             net::run(report(40));
         },
         "Migrated 40 messages...", styles::CYAN, std::nullopt, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh console and task for each case keep one report's line and total from leaking
        // into the next.
        std::istringstream in;
        std::ostringstream out;
        ui::Console console(in, out, {});
        ui::Progress progress(console);
        const int task = progress.add_task(ui::Text("Starting..."), std::nullopt);
        const gravlin::ProgressAdapter adapter(progress, task, styles::CYAN);
        c.report(adapter);
        const ui::ProgressTask& shown = progress.task(task);
        EXPECT_EQ(shown.description.plain(), c.line);
        // This must stop the test on failure, because the next check reads the first span.
        ASSERT_EQ(shown.description.spans().size(), 1u);
        EXPECT_EQ(shown.description.spans()[0].style, c.style);
        EXPECT_EQ(shown.total, c.total);
        EXPECT_EQ(shown.completed, c.completed);
    }
}

}  // namespace
