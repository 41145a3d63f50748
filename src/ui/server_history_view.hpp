#pragma once
// What the whole-server history screen shows: the plan of source channels with their targets,
// the estimates of what is left, the warnings, each channel's end line and the closing table,
// and the report that gathers every channel's. Loop thread only.
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "discord/models/channel.hpp"
#include "src/core/copy_report.hpp"
#include "src/core/engine.hpp"
#include "src/core/server_history_report.hpp"
#include "src/core/state.hpp"
#include "src/ui/console.hpp"

namespace gravlin {

// One source channel that holds history, as the plan table shows it.
struct PlanRow {
    discord::Channel source;
    std::optional<std::string> target_id;  // absent: no target channel
    std::string target_name;
    std::optional<std::string> last_copied;  // the channel's stored time, shown in UTC
};

// What the scan found left to copy in one chosen channel, or why it could not look. `row` is
// the caller's plan, alive as long as this.
struct ScannedChannel {
    const PlanRow* row = nullptr;
    MigrationEngine::HistoryStats left;
    std::optional<std::string> refused;
};

// Text, announcement, forum and media channels, in the listing's order, each with its target
// (`targets` as the writer lists the community's channels).
[[nodiscard]] std::vector<PlanRow> plan_rows(const std::vector<discord::Channel>& sources,
                                             const nlohmann::ordered_json& targets, const MigrationState& state);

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
// Every channel's report in one, each item named with its channel: the screen's usual report.
[[nodiscard]] CopyReport merged_report(const std::vector<ChannelHistoryOutcome>& outcomes);

}  // namespace gravlin
