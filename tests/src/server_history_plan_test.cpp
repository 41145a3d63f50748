// What a whole-server history copy decides before it posts: which channels the plan lists with
// which target, which scanned channels it copies, and what each one's outcome starts with.
#include "src/core/server_history_plan.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "support/scratch_dir.hpp"

namespace {

using discord::ChannelType;
using gravlin::SourceId;
using gravlin::TargetId;

// How the state and the target listing are set up for a row: LISTED has a mapping and a listed
// target, DELETED a mapping whose target is missing from the listing, and EMPTY_ID a mapping to an
// empty string. The last two must be treated like NO.
enum class PlanMapped { NO, LISTED, DELETED, EMPTY_ID };
// Only rows that end up with a target are scanned, so NONE marks those that do not get that far.
enum class PlanScan { NONE, REFUSED, NOTHING_LEFT, THREADS_ONLY, MESSAGES };

// One source channel of the server, and what the plan makes of it.
struct ServerPlanCase {
    const char* name;
    ChannelType type;
    PlanMapped mapped;
    bool copied_before;  // a stored time
    PlanScan scan;           // what scanning it finds, for a channel with a target
    // Depends on the channel type alone: a text channel without a usable target is still listed,
    // while voice is left out even though it is mapped.
    bool listed;
    bool has_target;
    // Needs a target, no refusal and something left to copy, be it messages or just threads.
    bool copied;
};

// Equals 2023-11-14 22:13:20.123 in UTC. The odd milliseconds show that the plan's displayed time
// drops them.
const discord::Timestamp PLAN_STORED_TIME{std::chrono::milliseconds(1'700'000'000'123)};

// Every kind of channel in one server, so a decision that leaks from one row to the next shows.
TEST(ServerHistoryPlan, ListsHistoryChannelsWithLiveTargetsAndCopiesWhatIsLeft) {
    testing_support::ScratchDir dir;
    const ServerPlanCase table[] = {
        {"text channel with history left", ChannelType::GUILD_TEXT, PlanMapped::LISTED, true, PlanScan::MESSAGES, true, true,
         true},
        {"announcement channel", ChannelType::GUILD_ANNOUNCEMENT, PlanMapped::LISTED, false, PlanScan::MESSAGES, true, true,
         true},
        {"forum channel", ChannelType::GUILD_FORUM, PlanMapped::LISTED, false, PlanScan::MESSAGES, true, true, true},
        {"media channel", ChannelType::GUILD_MEDIA, PlanMapped::LISTED, false, PlanScan::MESSAGES, true, true, true},
        {"not a text channel: voice", ChannelType::GUILD_VOICE, PlanMapped::LISTED, false, PlanScan::NONE, false, false,
         false},
        {"not a text channel: category", ChannelType::GUILD_CATEGORY, PlanMapped::NO, false, PlanScan::NONE, false, false,
         false},
        {"no target", ChannelType::GUILD_TEXT, PlanMapped::NO, false, PlanScan::NONE, true, false, false},
        {"target deleted", ChannelType::GUILD_TEXT, PlanMapped::DELETED, true, PlanScan::NONE, true, false, false},
        {"mapped to an empty id", ChannelType::GUILD_TEXT, PlanMapped::EMPTY_ID, false, PlanScan::NONE, true, false, false},
        {"refused", ChannelType::GUILD_TEXT, PlanMapped::LISTED, false, PlanScan::REFUSED, true, true, false},
        {"nothing left", ChannelType::GUILD_TEXT, PlanMapped::LISTED, true, PlanScan::NOTHING_LEFT, true, true, false},
        {"only threads left", ChannelType::GUILD_TEXT, PlanMapped::LISTED, true, PlanScan::THREADS_ONLY, true, true, true},
    };
    constexpr std::size_t N = std::size(table);
    // Source ids start at 100 and target ids at 900, so the two cannot be mixed up unnoticed, and
    // a row's index can be recovered from its id.
    const auto source_id = [](std::size_t i) -> std::uint64_t { return 100 + i; };
    const auto target_id = [](std::size_t i) { return std::to_string(900 + i); };
    const auto target_name = [](std::size_t i) { return "target-" + std::to_string(i); };

    gravlin::MigrationState state;
    std::vector<discord::Channel> sources;
    nlohmann::ordered_json targets = nlohmann::ordered_json::array();
    for (std::size_t i = 0; i < N; ++i) {
        const auto& row = table[i];
        discord::Channel source;
        source.id = source_id(i);
        source.type = row.type;
        source.name = std::string("source-") + std::to_string(i);
        sources.push_back(source);
        // DELETED gets the same mapping as LISTED; what sets it apart is that no entry is added to
        // the listing below.
        if (row.mapped == PlanMapped::LISTED || row.mapped == PlanMapped::DELETED)
            state.set_channel_mapping(SourceId(source.id), TargetId(target_id(i)));
        if (row.mapped == PlanMapped::EMPTY_ID) state.set_channel_mapping(SourceId(source.id), TargetId(""));
        if (row.mapped == PlanMapped::LISTED)
            targets.push_back({{"id", target_id(i)}, {"name", target_name(i)}, {"type", 0}});
        if (row.copied_before)
            state.update_last_message_timestamp(SourceId(source.id), discord::format_timestamp(PLAN_STORED_TIME));
    }

    const std::vector<gravlin::PlanRow> plan = gravlin::plan_rows(sources, targets, state);

    // The scan of every planned channel with a target, in the plan's order, as choosing "A" does.
    std::vector<gravlin::ScannedChannel> scanned;
    // Parallel to scanned: the table index of each scanned channel, needed because rows without a
    // target are skipped and the positions drift apart.
    std::vector<std::size_t> table_of_scanned;
    for (const auto& planned : plan) {
        if (!planned.target_id) continue;
        // Undoes source_id, so 109 leads back to row 9.
        const std::size_t i = planned.source.id - 100;
        // Keeps a pointer into plan, so plan must outlive scanned and must not grow in between; it
        // is const for that reason as well.
        gravlin::ScannedChannel channel{&planned, {}, std::nullopt};
        switch (table[i].scan) {
            case PlanScan::REFUSED: channel.refused = "403 Missing Access"; break;
            case PlanScan::THREADS_ONLY: channel.left = {.messages = 0, .threads = 1}; break;
            // A different count per row, and not zero for row 0, so that counts assigned to the
            // wrong channel are noticed. Rows 0 to 3 have 1, 2, 3 and 4 messages.
            case PlanScan::MESSAGES: channel.left = {.messages = static_cast<int>(i) + 1, .threads = 0}; break;
            case PlanScan::NONE:
            case PlanScan::NOTHING_LEFT: break;
        }
        scanned.push_back(channel);
        table_of_scanned.push_back(i);
    }
    const gravlin::CopySelection selection = gravlin::select_for_copy(scanned);
    // One outcome per scanned channel, including those that are refused or have nothing left,
    // whereas the selection holds jobs only for channels to copy.
    const std::vector<gravlin::ChannelHistoryOutcome> outcomes = gravlin::starting_outcomes(scanned);
    ASSERT_EQ(outcomes.size(), scanned.size());

    long messages = 0;
    // Counts the jobs matched so far. It moves on only for rows marked copied, while place below
    // follows the scan.
    std::size_t job = 0;
    for (std::size_t i = 0; i < N; ++i) {
        const auto& row = table[i];
        SCOPED_TRACE(row.name);
        const auto planned = std::find_if(plan.begin(), plan.end(),
                                          [&](const gravlin::PlanRow& p) { return p.source.id == source_id(i); });
        // Must stop the test on a mismatch, because planned is dereferenced below and would be the
        // end iterator for a listed row that is missing.
        ASSERT_EQ(planned != plan.end(), row.listed);
        if (!row.listed) continue;
        EXPECT_EQ(planned->target_id.has_value(), row.has_target);
        EXPECT_EQ(planned->target_name, row.has_target ? target_name(i) : "");
        // The stored time is shown whether or not there is a target: the row with the deleted
        // target still expects it.
        EXPECT_EQ(planned->last_copied,
                  row.copied_before ? std::optional<std::string>("2023-11-14 22:13:20") : std::nullopt);
        if (!row.has_target) continue;

        // The row's position among the scanned channels. For the last row, with only threads left,
        // it is 6, though its table index is 11 and its job number is 4.
        const auto place = static_cast<std::size_t>(
            std::find(table_of_scanned.begin(), table_of_scanned.end(), i) - table_of_scanned.begin());
        EXPECT_EQ(outcomes[place].source_channel, "source-" + std::to_string(i));
        EXPECT_EQ(outcomes[place].target_channel, target_name(i));
        // A refusal is entered as one failure before copying starts, so the final report mentions
        // a channel that gets no job.
        EXPECT_EQ(outcomes[place].report.failed(), row.scan == PlanScan::REFUSED ? 1 : 0);
        EXPECT_EQ(outcomes[place].report.created, 0);
        if (!row.copied) continue;
        // Jobs keep the scan's order, so the n-th copied row is the n-th job.
        ASSERT_LT(job, selection.jobs.size());
        EXPECT_EQ(selection.jobs[job].source_channel_id, source_id(i));
        EXPECT_EQ(selection.jobs[job].target_channel_id, target_id(i));
        // Ties a job to its outcome by index. Refused and finished channels sit in between, so the
        // two numbers part: job 4 points at outcome 6.
        EXPECT_EQ(selection.jobs[job].outcome, place);
        // Runs parallel to jobs. The channel with only threads left has a job and a count of 0.
        EXPECT_EQ(selection.per_channel[job], scanned[place].left.messages);
        messages += scanned[place].left.messages;
        ++job;
    }
    // Catches surplus jobs, which the loop would not see since it only looks up the ones it
    // expects: four with messages and one with threads.
    EXPECT_EQ(selection.jobs.size(), job);
    EXPECT_EQ(selection.per_channel.size(), job);
    // The total over the copied channels, here 1 + 2 + 3 + 4 = 10; threads do not add to it.
    EXPECT_EQ(selection.messages, messages);
    EXPECT_TRUE(selection.any_refused);
    // The listing's order is the plan's: voice and category rows are only left out.
    std::vector<std::uint64_t> listed;
    for (const auto& planned : plan) listed.push_back(planned.source.id);
    // Ids rise with the table index, so sorted ids mean the order of the sources was kept.
    EXPECT_TRUE(std::is_sorted(listed.begin(), listed.end()));
}

TEST(ServerHistoryPlan, ASelectionWithoutRefusedChannelsSaysSo) {
    const gravlin::PlanRow row{{}, std::string("900"), "general", std::nullopt};
    // The counts left are default and there is no refusal text: a channel with nothing left to
    // copy, which must give no job and yet not count as refused.
    const std::vector<gravlin::ScannedChannel> scanned{{&row, {}, std::nullopt}};
    const gravlin::CopySelection selection = gravlin::select_for_copy(scanned);
    EXPECT_TRUE(selection.jobs.empty());
    EXPECT_FALSE(selection.any_refused);
}

TEST(ServerHistoryPlan, ChosenRowsSharingATargetAreNamedTogether) {
    // Only the target id differs between rows; source and name are the same throughout, so
    // grouping cannot rest on them.
    const auto row = [](std::optional<std::string> target) {
        return gravlin::PlanRow{{}, std::move(target), "t", std::nullopt};
    };
    // Rows 1 and 3 share A, rows 2, 4 and 5 share B, row 6 has C alone, row 7 has none.
    const std::vector<gravlin::PlanRow> rows{row("A"), row("B"), row("A"), row("B"), row("B"), row("C"),
                                             row(std::nullopt)};
    struct Case {
        const char* name;
        // Row numbers counted from 1, as the plan lists them, not indexes from 0. The groups in
        // expected use the same numbering.
        std::vector<std::size_t> chosen;
        std::vector<std::vector<std::size_t>> expected;
    };
    // Only chosen rows count towards sharing. With 3, 4 and 6 chosen, A, B and C are each held by
    // one of them, so there is no group although rows 1 and 2 use A and B too. Choosing 2, 5 and 6
    // leaves B held twice and gives the group 2, 5. Row 7 given twice stays out, because a missing
    // target is not a target in common.
    const Case cases[] = {
        {"every row: each shared target once, in plan order", {1, 2, 3, 4, 5, 6, 7}, {{1, 3}, {2, 4, 5}}},
        {"one row of each pair chosen: nothing shared", {1, 2, 6}, {}},
        {"a target shared only among rows not chosen", {3, 4, 6}, {}},
        {"rows without a target share nothing", {7, 7}, {}},
        {"only the later pair", {2, 5, 6}, {{2, 5}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(gravlin::shared_targets(rows, c.chosen), c.expected);
    }
}

}  // namespace
