#pragma once
// What a whole-server history copy decides before it posts anything: which source channels it
// lists with which target, and which of the scanned channels it copies. Pure functions over
// plain values, so the screen only asks and shows; loop thread only (they read the state store).
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "discord/models/channel.hpp"
#include "src/core/engine.hpp"
#include "src/core/server_history_report.hpp"
#include "src/core/state.hpp"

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
// (`targets` as the writer lists the community's channels). A mapping whose target is no longer
// listed counts as no target: the copy would post into a channel that is gone.
[[nodiscard]] std::vector<PlanRow> plan_rows(const std::vector<discord::Channel>& sources,
                                             const nlohmann::ordered_json& targets, const MigrationState& state);

// The chosen plan rows (1-based) whose target another chosen row has too, one group per shared
// target in plan order, each ascending: two channels copied into one target at once would
// interleave there, so the copy runs none of them.
[[nodiscard]] std::vector<std::vector<std::size_t>> shared_targets(const std::vector<PlanRow>& rows,
                                                                   const std::vector<std::size_t>& chosen);

// The scanned channels that are copied: neither refused nor empty of anything left.
// Each job's outcome is its place in the scanned list, and so in starting_outcomes.
struct CopySelection {
    std::vector<MigrationEngine::ServerCopyChannel> jobs;  // in the scanned list's order
    long messages = 0;                                     // what is left in them together
    std::vector<long> per_channel;                         // what is left in each, in `jobs`' order
    bool any_refused = false;
};
[[nodiscard]] CopySelection select_for_copy(const std::vector<ScannedChannel>& scanned);

// Every scanned channel's outcome as the copy starts, in the scan's order: a refused channel
// already holds its failure, one with nothing left stays at zero.
[[nodiscard]] std::vector<ChannelHistoryOutcome> starting_outcomes(const std::vector<ScannedChannel>& scanned);

}  // namespace gravlin
