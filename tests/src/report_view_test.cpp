/*
 * Shows copy reports on a console backed by string streams and checks what reaches the screen and
 * what reaches the log. The first test fills a report with a set number of failures and partial
 * copies, then compares the screen line by line and the log by its size and its first and last
 * lines. The second turns colour on and puts control characters into the texts, then searches the
 * raw output, since escapes make whole-line comparison awkward.
 */
#include "src/ui/report_view.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "tests/corvane/support/log_capture.hpp"

namespace {

using gravlin::CopyReport;
namespace ui = gravlin::ui;

// Numbers the failures from 1 so that each has its own text and a missing or misplaced one shows
// in the comparison. The created and skipped counts are fixed, so the expected summaries differ
// only in the failed count.
CopyReport with_failures(int n) {
    CopyReport report;
    report.created = 4;
    report.skipped = 2;
    for (int i = 1; i <= n; ++i) report.fail("role R" + std::to_string(i), "Missing Permissions " + std::to_string(i));
    return report;
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    // getline drops the line break and adds no empty entry for a final one, but a blank line in
    // the middle would stay as an empty string and fail the comparison.
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

TEST(ReportView, ShowsCountsAndTheFirstFailuresAndLogsThemAll) {
    struct Row {
        const char* name;
        int failures;
        std::vector<std::string> screen;  // every line, in order
        // For example, 25 failures give 1 + 25 = 26 lines although the screen stops at 20, and one
        // failure with one partial copy gives 3.
        std::size_t logged;               // info lines: the counts, then one per failure and partial copy
        std::vector<gravlin::CopyFailure> partial = {};
    };
    std::vector<std::string> twenty_five = {"Summary: 4 created, 2 skipped, 25 failed.",
                                            "25 item(s) could not be copied:"};
    for (int i = 1; i <= 20; ++i)
        twenty_five.push_back("  - role R" + std::to_string(i) + ": Missing Permissions " + std::to_string(i));
    // 25 failures less the 20 shown leaves 5.
    twenty_five.push_back("  ... and 5 more (see migration.log)");
    const std::vector<Row> rows = {
        {"no failure: the counts alone", 0, {"Summary: 4 created, 2 skipped, 0 failed."}, 1},
        {"three failures, all shown",
         3,
         {"Summary: 4 created, 2 skipped, 3 failed.", "3 item(s) could not be copied:",
          "  - role R1: Missing Permissions 1", "  - role R2: Missing Permissions 2",
          "  - role R3: Missing Permissions 3"},
         4},
        {"twenty-five failures: twenty shown, the rest counted", 25, twenty_five, 26},
        {"a role created in part comes before the failures",
         1,
         {"Summary: 4 created, 2 skipped, 1 failed.", "1 item(s) copied in part:",
          "  - role Admin: created without: Administrator", "1 item(s) could not be copied:",
          "  - role R1: Missing Permissions 1"},
         3,
         {{"role Admin", "created without: Administrator"}}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::istringstream in;
        std::ostringstream out;
        ui::Console console(in, out);
        // Made anew for each row and before the report is shown, so the size checked below belongs
        // to this row alone.
        corvane::testing::LogCapture log("src.core.engine");
        CopyReport report = with_failures(row.failures);
        for (const auto& part : row.partial) report.note_partial(part.item, part.reason);
        ui::show_report(console, report);
        EXPECT_EQ(lines_of(out.str()), row.screen);
        // Has to be an ASSERT: front() and back() below need a line to exist, and each row expects
        // at least one.
        ASSERT_EQ(log.lines().size(), row.logged);
        EXPECT_EQ(log.lines().front(),
                  "INFO Copy report: 4 created, 2 skipped, " + std::to_string(row.failures) + " failed");
        // Partial copies are logged after the failures, the reverse of the screen's order, so when
        // a row has both, the last line is the partial one.
        if (!row.partial.empty()) {
            EXPECT_EQ(log.lines().back(), "INFO Copied in part: " + row.partial.back().item + ": " +
                                              row.partial.back().reason);
        } else if (row.failures > 0) {
            const std::string last = std::to_string(row.failures);
            EXPECT_EQ(log.lines().back(), "INFO Not copied: role R" + last + ": Missing Permissions " + last);
        }
    }
}

TEST(ReportView, FailureLineIsYellowAndOutsideTextCannotSteerTheTerminal) {
    CopyReport report;
    // A nonzero updated count adds its own part to the summary. The rows above leave it at zero
    // and expect no mention of it, whereas created and skipped are printed even at zero.
    report.updated = 1;
    report.fail("channel #\x1b[2Jgone", "Unknown\nChannel\x07");
    report.fail("emoji x", "");
    std::istringstream in;
    std::ostringstream out;
    ui::Console console(in, out, {.color = true});
    ui::show_report(console, report);
    const std::string shown = out.str();

    EXPECT_NE(shown.find("Summary: 0 created, 1 updated, 0 skipped, 2 failed."), std::string::npos) << shown;
    // The colour code is joined to the headline in the search, so it must stand directly before
    // it.
    EXPECT_NE(shown.find(ui::sgr(ui::styles::YELLOW) + "2 item(s) could not be copied:"), std::string::npos) << shown;
    // The kit's own escapes only: the item's clear-screen and the reason's bell are shown, not obeyed.
    EXPECT_EQ(shown.find("\x1b[2J"), std::string::npos) << shown;
    EXPECT_EQ(shown.find('\x07'), std::string::npos) << shown;
    // Only the control sequence may be defused; the readable rest of the item's name has to
    // survive.
    EXPECT_NE(shown.find("gone"), std::string::npos) << shown;
    EXPECT_NE(shown.find("Unknown Channel"), std::string::npos) << "one line per failure: " << shown;
    // The second failure has an empty reason, which is replaced by this wording so that its line
    // does not end in nothing.
    EXPECT_NE(shown.find("the service gave no reason"), std::string::npos) << shown;
}

}  // namespace
