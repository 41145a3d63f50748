// migration-report.md: the table adds up per channel, every failure and partial copy is there with its channel,
// and nothing a service or a name holds can break the Markdown.
#include "src/core/server_history_report.hpp"

#include <gtest/gtest.h>

namespace {

using gravlin::ChannelHistoryOutcome;
using gravlin::CopyReport;
using gravlin::ServerHistoryReport;

// Fills only the two plain counts. Failures and partial copies are added afterwards through fail()
// and note_partial(), because the report prints their text as well as their number.
CopyReport counts(int created, int skipped) {
    CopyReport report;
    report.created = created;
    report.skipped = skipped;
    return report;
}

// The totals line is a sum over the channels: 120 + 7 = 127 copied, 3 + 0 = 3 skipped and 0 + 2 =
// 2 failed.
TEST(ServerHistoryReport, ListsEveryChannelAndEveryFailureWithItsChannel) {
    ServerHistoryReport report{"2026-12-15 10:00:00", "2026-12-15 11:05:00", {}};
    report.channels.push_back({"general", "general", counts(120, 3)});
    // Source and target names differ here, so the expected failure lines show that a failure is
    // listed under the source name, announcements, and not under news.
    CopyReport announcements = counts(7, 0);
    announcements.fail("message 42 (Alice)", "Missing Access");
    announcements.fail("closing marker of thread 'Q&A'", "Unknown Channel");
    report.channels.push_back({"announcements", "news", announcements});

    // Comparing the whole text also fixes the section order, the blank lines and the column
    // alignment, and shows that no section on partial copies appears when there are none.
    EXPECT_EQ(gravlin::server_history_markdown(report),
              "# Server history migration\n"
              "\n"
              "- Started: 2026-12-15 10:00:00\n"
              "- Ended: 2026-12-15 11:05:00\n"
              "- Channels: 2\n"
              "- Messages copied: 127, skipped: 3, failed: 2\n"
              "\n"
              "| Source Channel | Target Channel | Copied | Skipped | Failed |\n"
              "|---|---|---:|---:|---:|\n"
              "| #general | #general | 120 | 3 | 0 |\n"
              "| #announcements | #news | 7 | 0 | 2 |\n"
              "\n"
              "## Failures\n"
              "\n"
              "- #announcements: message 42 (Alice): Missing Access\n"
              "- #announcements: closing marker of thread 'Q&A': Unknown Channel\n");
}

// A message posted without one of its files is no failure, but the operator must find which
// file is missing and why.
TEST(ServerHistoryReport, ListsMessagesCopiedInPartAfterTheFailures) {
    // The search text starts at the Failures heading, so it proves three things at once: a partial
    // copy leaves that section at None, it gets a section of its own, and that section comes
    // second.
    CopyReport general = counts(2, 0);
    general.note_partial("message 7 (Bob)", "posted without clip.mp4 (larger than the target's 25 MiB limit)");
    const ServerHistoryReport report{"t0", "t1", {{"general", "general", general}}};
    const std::string text = gravlin::server_history_markdown(report);
    EXPECT_NE(text.find("## Failures\n\nNone.\n\n## Copied in part\n\n"
                        "- #general: message 7 (Bob): posted without clip.mp4 (larger than the target's 25 MiB limit)\n"),
              std::string::npos)
        << text;
}

TEST(ServerHistoryReport, EscapesWhatWouldBreakALineOrACell) {
    struct Row {
        const char* name;
        const char* reason;
        const char* line;
    };
    // Only what can start markup is escaped: the opening bracket and the less-than sign get a
    // backslash, their closing partners stay. CR and LF each turn into one space, so "second\r\n"
    // ends in two spaces.
    const Row rows[] = {
        {"a bar", "a | b", "- #c: m: a \\| b\n"},
        {"a line break", "first\nsecond\r\n", "- #c: m: first second  \n"},
        {"emphasis and code", "*x* _y_ `z`", "- #c: m: \\*x\\* \\_y\\_ \\`z\\`\n"},
        {"a link or html", "[a](b) <b>", "- #c: m: \\[a](b) \\<b>\n"},
        {"a backslash", "C:\\temp", "- #c: m: C:\\\\temp\n"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        CopyReport failed;
        failed.fail("m", row.reason);
        const ServerHistoryReport report{"t0", "t1", {{"c", "c", failed}}};
        const std::string text = gravlin::server_history_markdown(report);
        EXPECT_NE(text.find(row.line), std::string::npos) << text;
    }
    // A channel name lands in a table cell, where a bare bar would start a new column, so "a|b"
    // must come out escaped there too.
    const ServerHistoryReport nothing_failed{"t0", "t1", {{"a|b", "c", counts(1, 0)}}};
    const std::string text = gravlin::server_history_markdown(nothing_failed);
    EXPECT_NE(text.find("| #a\\|b | #c | 1 | 0 | 0 |\n"), std::string::npos) << text;
    EXPECT_NE(text.find("## Failures\n\nNone.\n"), std::string::npos) << text;
}

}  // namespace
