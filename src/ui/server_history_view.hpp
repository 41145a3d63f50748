#pragma once
// What the whole-server history screen shows: the plan of source channels with their targets,
// the estimates of what is left, the warnings, each channel's end line and the closing table,
// the report that gathers every channel's, and that report's file. Loop thread only.
#include <vector>

#include "src/core/copy_report.hpp"
#include "src/core/server_history_plan.hpp"
#include "src/core/server_history_report.hpp"
#include "src/ui/console.hpp"

namespace gravlin {

// The table "Server History Plan", and a yellow line for the channels without a target.
void print_plan(ui::Console& console, const std::vector<PlanRow>& rows);
// The table "Server History Estimates" with a total, then the reason of each refused channel.
void print_server_estimates(ui::Console& console, const std::vector<ScannedChannel>& scanned);
// The message-content warning, one line per channel whose scanned messages were all empty.
void warn_unreadable_content(ui::Console& console, const std::vector<ScannedChannel>& scanned);
// The closing per-channel table; migration-report.md holds the same.
void print_outcomes(ui::Console& console, const std::vector<ChannelHistoryOutcome>& outcomes);
// One line above the live display as a channel ends: "#name: N copied" (", N failed" in yellow).
void print_channel_end(ui::Console& console, const ChannelHistoryOutcome& outcome);
// Writes the report's Markdown to migration-report.md in the working folder, replacing the
// last run's, and says in one line where it is or why it could not be written.
void write_report_file(ui::Console& console, const ServerHistoryReport& report);
// Every channel's report in one, each item named with its channel: the screen's usual report.
[[nodiscard]] CopyReport merged_report(const std::vector<ChannelHistoryOutcome>& outcomes);

}  // namespace gravlin
