// The engine's side of the whole-server history copy (every chosen channel at once) and of
// entry 5's new target channel: what each leaves in the target, the report and the state.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "src/core/engine.hpp"
#include "support/engine_fixture.hpp"
#include "support/history_messages.hpp"

namespace {

using gravlin::MigrationEngine;
using gravlin::SourceId;
using Json = nlohmann::ordered_json;
using namespace testing_support;

constexpr std::uint64_t ONE = 951, TWO = 952, CLOSED = 953;

// Message numbers don't repeat across the three channels (1-3, 11-12, 21), so no two messages
// share an id. The closed channel does hold a message: its target staying empty then comes from
// `bot_reads_history` being false, not from having nothing to copy.
Json server_source() {
    Json one = Json::array({message(1, "one-1"), message(2, "one-2"), message(3, "one-3")});
    Json two = Json::array({message(11, "two-1"), message(12, "two-2")});
    Json closed = Json::array({message(21, "closed-1")});
    Json source = source_with(Json::array({
        Json{{"id", std::to_string(ONE)}, {"type", 0}, {"name", "one"}, {"messages", one}},
        Json{{"id", std::to_string(TWO)}, {"type", 0}, {"name", "two"}, {"messages", two}},
        Json{{"id", std::to_string(CLOSED)}, {"type", 0}, {"name", "closed"}, {"messages", closed},
             {"bot_reads_history", false}},
    }));
    source["users"] = Json::array({Json{{"id", "801"}, {"username", "alice"}, {"global_name", "Alice"}}});
    return source;
}

// The target already has a channel for each source channel, so the jobs can name real target ids
// without a structure copy first.
class ServerHistoryEngine : public ::testing::Test, protected EngineOnStandIns {
protected:
    ServerHistoryEngine()
        : EngineOnStandIns(server_source(), target_with(Json::parse(R"([{"name": "one", "type": 0},
              {"name": "two", "type": 0}, {"name": "closed", "type": 0}])"))) {}

    std::string target(const char* name) const { return services_.target_channel(name)["id"].get<std::string>(); }
};

// The outcomes are placed after one that is not copied, so a job that wrote to its own place
// in the job list instead of its outcome's shows.
TEST_F(ServerHistoryEngine, EachChannelFillsItsOwnOutcomeAndARefusedOneFailsAlone) {
    gravlin::ServerHistoryReport report;
    for (const char* name : {"empty", "one", "two", "closed"}) report.channels.push_back({name, name, {}});
    // The last field of each job is its index in `report.channels`, which here is one more than
    // its index in `jobs`: job 0 fills outcome 1, job 2 fills outcome 3.
    std::vector<MigrationEngine::ServerCopyChannel> jobs{
        {ONE, target("one"), 1}, {TWO, target("two"), 2}, {CLOSED, target("closed"), 3}};
    std::vector<std::size_t> started;
    std::vector<int> done(jobs.size(), 0);
    std::vector<std::string> ended;
    MigrationEngine::ServerCopyWatch watch;
    // The callbacks are given the index in `jobs`, not the outcome's, which is why `done` is sized
    // by `jobs` and the expected indices below run from 0 to 2.
    watch.started = [&](std::size_t channel) { started.push_back(channel); };
    // Each call brings the messages added since the last one, so they are summed; storing the
    // value instead would lose earlier calls.
    watch.messages_done = [&](std::size_t channel, int messages) { done[channel] += messages; };
    watch.ended = [&](std::size_t channel, bool own_end) {
        ended.push_back(std::to_string(channel) + (own_end ? " own" : " stopped"));
    };
    connected(
        [&](MigrationEngine& e) -> net::awaitable<void> {
            co_await e.read_history_names();
            co_await e.copy_server_history(jobs, 2, report, watch);
        },
        true);

    EXPECT_EQ(started, (std::vector<std::size_t>{0, 1, 2}));
    EXPECT_EQ(done, (std::vector<int>{3, 2, 0}));
    // Channels may finish in any order, so the endings are sorted before comparing. The starts
    // above are compared unsorted, because they must follow the job list. The refused channel also
    // ends as "own": a failure is not a stop.
    std::sort(ended.begin(), ended.end());
    EXPECT_EQ(ended, (std::vector<std::string>{"0 own", "1 own", "2 own"}));

    // No job points at outcome 0, so anything counted here was written through the wrong index.
    EXPECT_EQ(report.channels[0].report.created, 0);
    EXPECT_EQ(report.channels[0].report.failed(), 0);
    EXPECT_EQ(report.channels[1].report.created, 3);
    EXPECT_EQ(report.channels[2].report.created, 2);
    EXPECT_EQ(report.channels[1].report.failed() + report.channels[2].report.failed(), 0);
    // Stops the test when the list is empty, since the next line reads its first entry.
    ASSERT_EQ(report.channels[3].report.failed(), 1);
    EXPECT_EQ(report.channels[3].report.failures[0].item, "channel #closed");
    EXPECT_EQ(services_.corvane().messages(target("one")).size(), 3u);
    EXPECT_EQ(services_.corvane().messages(target("two")).size(), 2u);
    EXPECT_TRUE(services_.corvane().messages(target("closed")).empty());
}

// No watch is passed, so the proof is indirect: nothing counted as created and nothing posted in
// the target.
TEST_F(ServerHistoryEngine, WithTheStopFlagDownNoChannelStarts) {
    gravlin::ServerHistoryReport report;
    report.channels.push_back({"one", "one", {}});
    std::vector<MigrationEngine::ServerCopyChannel> jobs{{ONE, target("one"), 0}};
    connected(
        [&](MigrationEngine& e) -> net::awaitable<void> {
            co_await e.read_history_names();
            co_await e.copy_server_history(jobs, 3, report);
        },
        false);
    EXPECT_EQ(report.channels[0].report.created, 0);
    EXPECT_TRUE(services_.corvane().messages(target("one")).empty());
}

// Entry 5's "Create new channel": the channel goes under its category's copy and its mapping
// is stored at once, so the next visit finds it mapped.
class NewTargetChannel : public ::testing::Test, protected EngineOnStandIns {
protected:
    // The target starts with the category alone, so an "alpha" found there later was made by the
    // call under test.
    NewTargetChannel() : EngineOnStandIns(small_source(), target_with(Json::parse(R"([{"name": "Cat A", "type": 4}])"))) {}
};

TEST_F(NewTargetChannel, LandsUnderItsCategorysCopyAndIsMappedAtOnce) {
    std::string created;
    connected([&](MigrationEngine& e) -> net::awaitable<void> {
        // "Cat A" was put in the target by the fixture, not by the engine, so the state is synced
        // before the new channel's parent has to be looked up.
        co_await e.sync_channel_state();
        std::vector<discord::Channel> sources;
        sources = co_await e.discord_reader.get_channels();
        for (const auto& source : sources)
            if (source.id == src_ids::ALPHA) created = co_await e.create_target_channel(source);
    });
    // `created` stays empty if the source list had no ALPHA, so this also catches a loop that
    // matched nothing.
    ASSERT_FALSE(created.empty());
    const Json made = services_.target_channel("alpha");
    EXPECT_EQ(made["id"].get<std::string>(), created);
    EXPECT_EQ(made["parent_id"].get<std::string>(), services_.target_channel("Cat A")["id"].get<std::string>());
    EXPECT_EQ(made["topic"], "first");
    // Read right after the creation with no second sync, so the mapping must come from
    // `create_target_channel` itself.
    EXPECT_EQ(engine().state.get_corvane_channel_id(SourceId(src_ids::ALPHA)), created);
}

}  // namespace
