// A channel's threads in its copied history: those found only through the thread listings
// (an orphan, a private thread, forum posts) placed by their time, each copied once, and a
// continued copy that places them the same way.
#include "src/core/engine.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/engine_fixture.hpp"
#include "support/history_messages.hpp"

namespace {

using gravlin::MigrationEngine;
using net::awaitable;
using Json = nlohmann::ordered_json;
using namespace testing_support;

constexpr std::uint64_t IDEAS_FORUM = 970;
const std::string POSTED_AT = "-# 2021-03-04 23:06:07\n";
const std::string THREAD_CLOSE = "> <<< END OF THREAD >>>";

Json listed_thread(std::uint64_t n, int type, const char* name, std::uint64_t parent, Json messages, Json extra = Json::object()) {
    Json t{{"id", std::to_string(T0 + n)}, {"type", type}, {"name", name}, {"parent_id", std::to_string(parent)},
           {"messages", std::move(messages)}};
    t.update(extra);
    return t;
}

// "history": m10, m20, m30 (starts "Reset steps"), m40; the orphan "Lost question" whose
// deleted starter came between m10 and m20; the private "Moderators only" started without a
// message between m20 and m30. "ideas", a forum with the tagged post "Dark mode" and the
// archived, untagged "Crash".
Json threads_source(bool private_threads_readable = true) {
    Json channels = Json::array({
        Json{{"id", std::to_string(CHANNEL)}, {"type", 0}, {"name", "history"},
             {"messages", Json::array({message(10, "m10"), message(20, "m20"), message(30, "m30"), message(40, "m40")})}},
        Json{{"id", std::to_string(IDEAS_FORUM)}, {"type", 15}, {"name", "ideas"},
             {"available_tags", Json::array({Json{{"id", "71"}, {"name", "Feature"}}, Json{{"id", "72"}, {"name", "UI"}}})}},
        listed_thread(15, 11, "Lost question", CHANNEL, Json::array({message(16, "t16"), message(17, "t17")}),
                  Json{{"starter_message_id", std::to_string(T0 + 15)}, {"archived", true}}),
        listed_thread(25, 12, "Moderators only", CHANNEL, Json::array({message(26, "t26")}), Json{{"archived", true}}),
        listed_thread(30, 11, "Reset steps", CHANNEL, Json::array({message(31, "t31")}),
                  Json{{"starter_message_id", std::to_string(T0 + 30)}}),
        listed_thread(50, 11, "Dark mode", IDEAS_FORUM, Json::array({message(50, "p50"), message(51, "p51")}),
                  Json{{"applied_tags", Json::array({"72", "71"})}}),
        listed_thread(60, 11, "Crash", IDEAS_FORUM, Json::array({message(60, "p60")}), Json{{"archived", true}}),
    });
    Json s = source_with(std::move(channels));
    s["users"] = Json::array({Json{{"id", "801"}, {"username", "alice"}, {"global_name", "Alice"}}});
    s["guilds"][0]["bot_reads_private_threads"] = private_threads_readable;
    return s;
}

const std::vector<std::string> HISTORY_COPY{
    POSTED_AT + "m10", "> <<< THREAD: **Lost question** >>>", POSTED_AT + "t16", POSTED_AT + "t17", THREAD_CLOSE,
    POSTED_AT + "m20", "> <<< THREAD: **Moderators only** >>>", POSTED_AT + "t26", THREAD_CLOSE,
    POSTED_AT + "m30", "> <<< THREAD: **Reset steps** >>>", POSTED_AT + "t31", THREAD_CLOSE,
    POSTED_AT + "m40"};
// HISTORY_COPY without "Moderators only" and its markers.
const std::vector<std::string> HISTORY_COPY_WITHOUT_PRIVATE = [] {
    std::vector<std::string> copy = HISTORY_COPY;
    copy.erase(copy.begin() + 6, copy.begin() + 9);
    return copy;
}();
const std::vector<std::string> FORUM_COPY{
    "> <<< THREAD: **Dark mode** >>> [UI, Feature]", POSTED_AT + "p50", POSTED_AT + "p51", THREAD_CLOSE,
    "> <<< THREAD: **Crash** >>>", POSTED_AT + "p60", THREAD_CLOSE};

// One source and target pair in its own folder, and the copy's ways in.
class ThreadCopy : public EngineOnStandIns {
public:
    explicit ThreadCopy(bool private_threads_readable = true)
        : EngineOnStandIns(threads_source(private_threads_readable), target_with(Json::parse(R"([{"name": "copy", "type": 0}])"))) {}

    using EngineOnStandIns::connected;
    using EngineOnStandIns::engine;
    std::string target_id() const { return services_.target_channel("copy")["id"].get<std::string>(); }
    std::vector<std::string> texts() {
        std::vector<std::string> out;
        for (const auto& m : services_.corvane().messages(target_id())) out.push_back(m["content"].get<std::string>());
        return out;
    }

    MigrationEngine::HistoryStats analyze(std::uint64_t channel) {
        MigrationEngine::HistoryStats stats;
        connected([&](MigrationEngine& e) -> awaitable<void> { stats = co_await e.analyze_migration(channel, std::nullopt); },
                  true);
        return stats;
    }

    // Copies `channel`; with `stop_after`, stops as the screen's stop does once that many
    // messages were reported copied.
    int copy(std::uint64_t channel, std::optional<int> stop_after = std::nullopt) {
        int count = -1;
        connected(
            [&](MigrationEngine& e) -> awaitable<void> {
                MigrationEngine::CountProgress on_count = [&](int n) -> awaitable<void> {
                    if (stop_after && n >= *stop_after) e.is_running = false;
                    co_return;
                };
                count = co_await e.migrate_messages(channel, target_id(), std::nullopt, on_count);
            },
            true);
        return count;
    }

    // The screen's (C) Continue: the continue point from the oldest message, the count of
    // what is left, then the copy. Absent when no continue is offered.
    std::optional<MigrationEngine::HistoryStats> continue_copy(std::uint64_t channel) {
        std::optional<MigrationEngine::HistoryStats> left;
        connected(
            [&](MigrationEngine& e) -> awaitable<void> {
                std::optional<discord::Message> oldest;
                oldest = co_await e.discord_reader.get_first_message(channel);
                if (!oldest) co_return;
                const auto from = e.continue_point(channel, *oldest);
                if (!from) co_return;
                left = co_await e.analyze_continuation(channel, *from);
                [[maybe_unused]] int n = 0;
                n = co_await e.continue_messages(channel, target_id(), *from);
            },
            true);
        return left;
    }
};

class ThreadCopyTest : public ::testing::Test, public ThreadCopy {};

class RefusedPrivateThreads : public ::testing::Test, public ThreadCopy {
protected:
    RefusedPrivateThreads() : ThreadCopy(false) {}
};

TEST(ReaderThreads, EveryWayAThreadIsFoundListsItOnceOldestFirst) {
    struct Row {
        const char* name;
        bool private_readable;
        std::uint64_t channel;
        std::vector<std::uint64_t> ids;
        bool refused;
    };
    const Row rows[] = {
        {"active, archived public and archived private", true, CHANNEL, {T0 + 15, T0 + 25, T0 + 30}, false},
        {"the private archive refused", false, CHANNEL, {T0 + 15, T0 + 30}, true},
        {"a forum's posts, active and archived", true, IDEAS_FORUM, {T0 + 50, T0 + 60}, false},
        {"a forum asks no private archive", false, IDEAS_FORUM, {T0 + 50, T0 + 60}, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ThreadCopy run(row.private_readable);
        gravlin::DiscordReader::ChannelThreads listed;
        std::optional<discord::Message> first;
        run.connected([&](MigrationEngine& e) -> awaitable<void> {
            discord::Channel channel;
            channel = co_await e.discord_reader.get_channel(row.channel);
            listed = co_await e.discord_reader.get_threads(channel);
            first = co_await e.discord_reader.get_first_message(row.channel);
        });
        std::vector<std::uint64_t> ids;
        for (const auto& t : listed.threads) ids.push_back(t.id);
        EXPECT_EQ(ids, row.ids);
        EXPECT_EQ(listed.private_refused, row.refused);
        // A forum's oldest message is its oldest post's first one.
        ASSERT_TRUE(first);
        EXPECT_EQ(first->id, row.channel == IDEAS_FORUM ? T0 + 50 : T0 + 10);
    }
}

TEST(ThreadCopyPlaces, OrphanAndPrivateThreadsGoByTheirTimeAndTheStartedOneAfterItsMessage) {
    struct Row {
        const char* name;
        bool copy_private;
        MigrationEngine::HistoryStats stats;
        const std::vector<std::string>* expected;
    };
    const Row rows[] = {
        {"the private thread left out: counted apart, posted nowhere", false, {7, 2, 0, 0, 1},
         &HISTORY_COPY_WITHOUT_PRIVATE},
        {"the private thread asked for: placed by its time", true, {8, 3, 0, 0, 0}, &HISTORY_COPY},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ThreadCopy run;
        run.engine().copy_private_threads = row.copy_private;
        EXPECT_EQ(run.analyze(CHANNEL), row.stats);
        EXPECT_EQ(run.copy(CHANNEL), 4);
        EXPECT_EQ(run.texts(), *row.expected);
        EXPECT_TRUE(run.engine().last_report.failures.empty());
        EXPECT_EQ(run.engine().last_report.skipped, 0);
    }
}

TEST_F(ThreadCopyTest, AForumIsItsPostsOldestFirstEachNamedWithItsTags) {
    EXPECT_EQ(analyze(IDEAS_FORUM), (MigrationEngine::HistoryStats{3, 2, 0, 0}));
    EXPECT_EQ(copy(IDEAS_FORUM), 3);
    EXPECT_EQ(texts(), FORUM_COPY);
    EXPECT_TRUE(engine().last_report.failures.empty());
}

TEST_F(RefusedPrivateThreads, AreSkippedOnceAndTheRestIsCopied) {
    engine().copy_private_threads = true;
    EXPECT_EQ(copy(CHANNEL), 4);
    EXPECT_EQ(texts(), HISTORY_COPY_WITHOUT_PRIVATE);
    EXPECT_TRUE(engine().last_report.failures.empty());
    EXPECT_EQ(engine().last_report.skipped, 1);
}

TEST(ThreadCopyContinue, AStoppedCopyContinuedEndsLikeAnUnstoppedOne) {
    struct Row {
        const char* name;
        std::uint64_t channel;
        int stop_after;
        bool copy_private;
        const std::vector<std::string>* expected;
    };
    const Row rows[] = {
        {"stopped after the first message, before the orphan", CHANNEL, 1, true, &HISTORY_COPY},
        {"stopped after the orphan and the next message", CHANNEL, 2, true, &HISTORY_COPY},
        {"stopped after a message's own thread", CHANNEL, 3, true, &HISTORY_COPY},
        {"stopped after the first forum post", IDEAS_FORUM, 2, true, &FORUM_COPY},
        {"private thread left out, stopped before its place", CHANNEL, 1, false, &HISTORY_COPY_WITHOUT_PRIVATE},
        {"private thread left out, stopped after its place", CHANNEL, 3, false, &HISTORY_COPY_WITHOUT_PRIVATE},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ThreadCopy run;
        run.engine().copy_private_threads = row.copy_private;
        run.copy(row.channel, row.stop_after);
        ASSERT_LT(run.texts().size(), row.expected->size());
        ASSERT_TRUE(run.continue_copy(row.channel));
        EXPECT_EQ(run.texts(), *row.expected);
    }
}

TEST(ThreadCopyFinished, AFinishedCopyContinuedPostsNothingAgain) {
    for (const bool copy_private : {true, false}) {
        SCOPED_TRACE(copy_private ? "private thread copied" : "private thread left out");
        ThreadCopy run;
        run.engine().copy_private_threads = copy_private;
        run.copy(CHANNEL);
        const auto left = run.continue_copy(CHANNEL);
        ASSERT_TRUE(left);
        EXPECT_EQ(left->messages, 0);
        EXPECT_EQ(left->threads, 0);
        EXPECT_EQ(run.texts(), copy_private ? HISTORY_COPY : HISTORY_COPY_WITHOUT_PRIVATE);
    }
}

}  // namespace
