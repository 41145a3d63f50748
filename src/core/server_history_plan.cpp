/*
 * Builds the plan table of a whole-server copy, finds chosen rows that share a target, and turns
 * the scan's result into copy jobs and initial outcomes. Chosen numbers are 1-based positions in
 * the rows from plan_rows. select_for_copy and starting_outcomes must get the same scanned list,
 * because a job finds its outcome by its index there.
 */
#include "src/core/server_history_plan.hpp"

#include <map>
#include <utility>

#include "src/json_text.hpp"

namespace gravlin {

namespace {

std::optional<std::string> plan_stored_utc(const MigrationState& state, std::uint64_t channel_id) {
    const auto at = state.last_message_time(channel_id);
    if (!at) return std::nullopt;
    return discord::format_utc_seconds(*at);
}

}  // namespace

std::vector<PlanRow> plan_rows(const std::vector<discord::Channel>& sources, const nlohmann::ordered_json& targets,
                               const MigrationState& state) {
    // A listed target without a string name stays out of this map, so a mapping to it reads as no
    // target below.
    std::map<std::string, std::string> target_names;
    if (targets.is_array())
        for (const auto& target : targets)
            if (target.is_object() && target.contains("id") && target.contains("name") && target["name"].is_string())
                target_names[id_text(target["id"])] = target["name"].get<std::string>();
    std::vector<PlanRow> rows;
    for (const auto& source : sources) {
        if (!source.is_text() && !source.is_forum()) continue;
        PlanRow row{source, std::nullopt, {}, plan_stored_utc(state, source.id)};
        if (auto mapped = state.get_corvane_channel_id(SourceId(source.id)); mapped && !mapped->empty()) {
            if (auto name = target_names.find(*mapped); name != target_names.end()) {
                row.target_id = *mapped;
                row.target_name = name->second;
            }
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

std::vector<std::vector<std::size_t>> shared_targets(const std::vector<PlanRow>& rows,
                                                     const std::vector<std::size_t>& chosen) {
    std::vector<std::vector<std::size_t>> groups;
    std::map<std::string, std::size_t> group_of;  // target id -> its group
    for (const auto number : chosen) {
        // Each chosen number must lie between 1 and rows.size().
        const auto& target = rows[number - 1].target_id;
        if (!target) continue;
        // Chosen rows 1, 2, 3 with targets A, B, A give the groups {1, 3} and {2}; the second is
        // erased at the end.
        auto [at, added] = group_of.try_emplace(*target, groups.size());
        if (added) groups.emplace_back();
        groups[at->second].push_back(number);
    }
    std::erase_if(groups, [](const auto& group) { return group.size() < 2; });
    return groups;
}

CopySelection select_for_copy(const std::vector<ScannedChannel>& scanned) {
    CopySelection selection;
    for (std::size_t i = 0; i < scanned.size(); ++i) {
        const auto& channel = scanned[i];
        if (channel.refused) selection.any_refused = true;
        // A channel with threads but no messages left is still a job; its 0 in per_channel keeps
        // that list aligned with `jobs`.
        if (channel.refused || (channel.left.messages == 0 && channel.left.threads == 0)) continue;
        // The index is the one in `scanned`: if the middle one of three channels has nothing left,
        // the jobs carry 0 and 2. A channel that gets here must have a target id.
        selection.jobs.push_back({channel.row->source.id, *channel.row->target_id, i});
        selection.messages += channel.left.messages;
        selection.per_channel.push_back(channel.left.messages);
    }
    return selection;
}

std::vector<ChannelHistoryOutcome> starting_outcomes(const std::vector<ScannedChannel>& scanned) {
    std::vector<ChannelHistoryOutcome> outcomes;
    for (const auto& channel : scanned) {
        ChannelHistoryOutcome outcome{channel.row->source.name, channel.row->target_name, {}};
        if (channel.refused) outcome.report.fail("channel #" + channel.row->source.name, *channel.refused);
        outcomes.push_back(std::move(outcome));
    }
    return outcomes;
}

}  // namespace gravlin
