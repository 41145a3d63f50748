// Continuing an interrupted history copy: whatever step the copy was stopped after, a continued
// copy leaves the target channel exactly as an uninterrupted copy would, each message once, in
// order, each thread between one pair of markers, and every reply linked.
//
// An interrupted run is replayed step by step (post, record the mapping, record the time) with
// the same writer and state store the engine uses, then cut after every step in turn.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>

#include "discord/models/snowflake.hpp"
#include "src/core/engine.hpp"
#include "support/engine_fixture.hpp"
#include "support/history_messages.hpp"

namespace {

using gravlin::MigrationEngine;
using gravlin::SourceId;
using gravlin::TargetId;
using net::awaitable;
using Json = nlohmann::ordered_json;
using namespace testing_support;

// One millisecond apart, as messages of a channel usually are.
constexpr std::uint64_t id_of(std::uint64_t n) { return T0 + (n << 22); }

Json spaced_message(std::uint64_t n, std::string content, Json extra = Json::object()) {
    Json m{{"id", std::to_string(id_of(n))}, {"author", "801"}, {"content", std::move(content)}};
    m.update(extra);
    return m;
}

// m1, m2, m3 (starts a thread t11, t12), m4 (answers m2), m5.
Json source() {
    Json reply{{"message_reference", {{"type", 0}, {"message_id", std::to_string(id_of(2))}}}};
    Json channels = Json::array(
        {Json{{"id", std::to_string(CHANNEL)}, {"type", 0}, {"name", "history"},
              {"messages", Json::array({spaced_message(1, "m1"), spaced_message(2, "m2"), spaced_message(3, "m3"),
                                        spaced_message(4, "m4", reply), spaced_message(5, "m5")})}},
         Json{{"id", std::to_string(THREAD)}, {"type", 11}, {"name", "Side talk"},
              {"parent_id", std::to_string(CHANNEL)}, {"starter_message_id", std::to_string(id_of(3))},
              {"messages", Json::array({spaced_message(11, "t11"), spaced_message(12, "t12")})}}});
    Json s = source_with(std::move(channels));
    s["users"] = Json::array({Json{{"id", "801"}, {"username", "alice"}, {"global_name", "Alice"}, {"avatar", "abc"}}});
    return s;
}

// One step of a copy, in the order the copy takes them.
struct Step {
    enum Kind { POST, MARKER, MAP, TIME } kind;
    std::uint64_t message = 0;  // POST, MAP, TIME: the source message (its number)
    std::uint64_t channel = 0;  // TIME
    std::string text = {};      // MARKER
};

std::vector<Step> full_copy_steps() {
    std::vector<Step> steps;
    auto plain = [&](std::uint64_t n, std::uint64_t channel) {
        steps.push_back({Step::POST, n});
        steps.push_back({Step::MAP, n});
        steps.push_back({Step::TIME, n, channel});
    };
    plain(1, CHANNEL);
    plain(2, CHANNEL);
    steps.push_back({Step::POST, 3});
    steps.push_back({Step::MAP, 3});
    steps.push_back({Step::MARKER, 0, 0, "> <<< THREAD: **Side talk** >>>"});
    plain(11, THREAD);
    plain(12, THREAD);
    steps.push_back({Step::MARKER, 0, 0, "> <<< END OF THREAD >>>"});
    steps.push_back({Step::TIME, 3, CHANNEL});
    plain(4, CHANNEL);
    plain(5, CHANNEL);
    return steps;
}

// One target community in its own folder, copied into by one interrupted and one continued run.
class Scenario : EngineOnStandIns {
public:
    Scenario() : EngineOnStandIns(source(), target_with(Json::parse(R"([{"name": "copy", "type": 0}])"))) {}

    using EngineOnStandIns::engine;
    // As a new start of the tool: the engine is built again from the files.
    void restart() { engine_.reset(); }
    std::string target_id() const { return services_.target_channel("copy")["id"].get<std::string>(); }
    Json posts() { return services_.corvane().messages(target_id()); }

    // `body(engine)` with both connections open and the stop flag set, as the screen runs a copy.
    template <class F>
    void connected(F body) {
        EngineOnStandIns::connected(std::move(body), true);
    }

    // Carries out the first `count` steps of a copy as the engine would, then stops dead.
    void interrupted_run(std::size_t count) {
        const auto steps = full_copy_steps();
        connected([&](MigrationEngine& e) -> awaitable<void> {
            std::string last_post;
            for (std::size_t i = 0; i < count; ++i) {
                const Step& step = steps[i];
                const std::uint64_t channel = step.message >= 11 ? THREAD : CHANNEL;
                std::optional<discord::Message> m;
                if (step.kind == Step::POST || step.kind == Step::TIME)
                    m = co_await e.discord_reader.get_message(channel, id_of(step.message));
                gravlin::Written<std::string> id;
                switch (step.kind) {
                    case Step::POST: {
                        std::optional<std::string> reply;
                        if (m->reference) reply = e.state.get_corvane_message_id(SourceId(*m->reference->message_id));
                        gravlin::MessagePost post{
                            {m->author.display_name(), m->content, discord::format_utc_seconds(m->created_at), false},
                            m->author.display_avatar.url,
                            {},
                            reply};
                        id = co_await e.corvane_writer.send_message(target_id(), std::move(post));
                        last_post = id.value();
                        break;
                    }
                    case Step::MARKER: id = co_await e.corvane_writer.send_marker(target_id(), step.text); break;
                    case Step::MAP: e.state.set_message_mapping(SourceId(id_of(step.message)), TargetId(last_post)); break;
                    case Step::TIME:
                        e.state.update_last_message_timestamp(SourceId(step.channel),
                                                              discord::format_timestamp(m->created_at));
                        break;
                }
            }
        });
        engine_.reset();  // the killed process's memory is gone; only its files remain
    }

    // The screen's continue path: the continue point from the oldest message, then the copy.
    std::optional<int> continue_copy(MigrationEngine::HistoryStats* left = nullptr) {
        std::optional<int> count;
        connected([&](MigrationEngine& e) -> awaitable<void> {
            std::optional<discord::Message> oldest;
            oldest = co_await e.discord_reader.get_first_message(CHANNEL);
            const auto from = e.continue_point(CHANNEL, *oldest);
            if (!from) co_return;
            if (left) *left = co_await e.analyze_continuation(CHANNEL, *from);
            count = co_await e.continue_messages(CHANNEL, target_id(), *from);
        });
        return count;
    }

    // What a reader of the target sees: each post's author and text, replies as the text of
    // the post they answer.
    std::vector<std::string> rendered() {
        std::vector<std::string> out;
        const Json p = posts();
        for (const auto& post : p) {
            std::string line = post["author"]["username"].get<std::string>() + ": " + post["content"].get<std::string>();
            if (post.contains("message_reference"))
                for (const auto& other : p)
                    if (other["id"] == post["message_reference"]["message_id"])
                        line += " [answers " + other["content"].get<std::string>() + "]";
            out.push_back(line);
        }
        return out;
    }
};

// The reference: one uninterrupted copy.
const std::vector<std::string>& uninterrupted() {
    static const std::vector<std::string> reference = [] {
        Scenario run;
        run.connected([&](MigrationEngine& e) -> awaitable<void> {
            [[maybe_unused]] int n = 0;
            n = co_await e.migrate_messages(CHANNEL, run.target_id());
        });
        return run.rendered();
    }();
    return reference;
}

TEST(ContinueHistory, NothingCopiedYetOffersNoContinue) {
    Scenario run;
    EXPECT_EQ(run.continue_copy(), std::nullopt);
    EXPECT_TRUE(run.posts().empty());
}

// A stored time that does not read tells nothing of what was done, even with the oldest message
// mapped: no continue is offered from it.
TEST(ContinueHistory, AStoredTimeThatDoesNotReadOffersNoContinue) {
    Scenario run;
    run.connected([&](MigrationEngine& e) -> awaitable<void> {
        [[maybe_unused]] int n = 0;
        n = co_await e.migrate_messages(CHANNEL, run.target_id());
        std::optional<discord::Message> oldest;
        oldest = co_await e.discord_reader.get_first_message(CHANNEL);
        EXPECT_TRUE(e.continue_point(CHANNEL, *oldest));
        e.state.update_last_message_timestamp(gravlin::SourceId(CHANNEL), "2021-03-04 23:06");
        EXPECT_FALSE(e.continue_point(CHANNEL, *oldest));
    });
}

// A continue that fails before it posts anything (here the target channel is gone, so its
// recent posts cannot be listed) must not show the previous copy's report as its own.
TEST(ContinueHistory, AContinueThatFailsAtOnceReportsNothingOfTheCopyBefore) {
    Scenario run;
    bool failed = false;
    run.connected([&](MigrationEngine& e) -> awaitable<void> {
        [[maybe_unused]] int n = 0;
        n = co_await e.migrate_messages(CHANNEL, run.target_id());
        EXPECT_GT(e.last_report.created, 0);
        std::optional<discord::Message> oldest;
        oldest = co_await e.discord_reader.get_first_message(CHANNEL);
        const auto from = e.continue_point(CHANNEL, *oldest);
        try {
            n = co_await e.continue_messages(CHANNEL, "999999999", *from);
        } catch (const std::exception&) {
            failed = true;
        }
        EXPECT_EQ(e.last_report.created, 0);
        EXPECT_EQ(e.last_report.skipped, 0);
    });
    EXPECT_TRUE(failed);
}

// Stopped after each step in turn, including between a post and its mapping (the post is then
// adopted, not made again) and anywhere inside the thread.
TEST(ContinueHistory, AContinuedCopyEndsExactlyLikeAnUninterruptedOneWhereverTheFirstStopped) {
    const auto& reference = uninterrupted();
    ASSERT_EQ(reference.size(), 9u);  // five messages, two thread messages, two markers
    const auto steps = full_copy_steps();
    for (std::size_t cut = 1; cut <= steps.size(); ++cut) {
        SCOPED_TRACE("stopped after step " + std::to_string(cut));
        Scenario run;
        run.interrupted_run(cut);
        if (cut == 1) {
            // Stopped between the very first post and its mapping: the state file knows of no
            // copy of the channel, so there is nothing to continue (starting over posts m1 again).
            EXPECT_EQ(run.continue_copy(), std::nullopt);
            continue;
        }
        ASSERT_TRUE(run.continue_copy());
        EXPECT_EQ(run.rendered(), reference);
        // Every source message mapped to the post that shows it.
        const Json posts = run.posts();
        for (std::uint64_t n : {1, 2, 3, 4, 5, 11, 12}) {
            const auto target = run.engine().state.get_corvane_message_id(SourceId(id_of(n)));
            ASSERT_TRUE(target) << n;
            std::string text(1, n >= 11 ? 't' : 'm');
            text += std::to_string(n);
            bool shows_it = false;
            for (const auto& post : posts)
                if (post["id"].get<std::string>() == *target) shows_it = post["content"].get<std::string>().ends_with(text);
            EXPECT_TRUE(shows_it) << n;
        }
    }
}

// The stored times may say nothing of a copy that went on (lost with a hand edit, or older than
// the mappings): a mapped message followed by a mapped one was handled whole, so it is passed
// over with its thread, without a second end marker and without the pause between items.
TEST(ContinueHistory, MappedMessagesAndTheirCopiedThreadArePassedOverWhateverTheStoredTimeSays) {
    const auto time_of = [](std::uint64_t n) { return discord::format_timestamp(discord::snowflake_time(id_of(n))); };
    struct Row {
        const char* name;
        std::function<void(gravlin::MigrationState&)> forget;
        bool drop_times = false;  // the state file loses its stored times while the tool is not running
    };
    const std::vector<Row> rows = {
        {"the channel's time is the first message's",
         [&](gravlin::MigrationState& s) { s.update_last_message_timestamp(SourceId(CHANNEL), time_of(1)); }},
        {"the channel's and the thread's times are their first messages'",
         [&](gravlin::MigrationState& s) {
             s.update_last_message_timestamp(SourceId(CHANNEL), time_of(1));
             s.update_last_message_timestamp(SourceId(THREAD), time_of(11));
         }},
        {"no stored time at all", [](gravlin::MigrationState&) {}, true},
    };
    constexpr auto PAUSE = std::chrono::seconds(5);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Scenario run;
        run.connected([&](MigrationEngine& e) -> awaitable<void> {
            [[maybe_unused]] int n = 0;
            n = co_await e.migrate_messages(CHANNEL, run.target_id());
        });
        row.forget(run.engine().state);
        run.restart();
        if (row.drop_times) {
            Json file = Json::parse(std::ifstream("state.json"));
            file.erase("last_message_timestamps");
            std::ofstream("state.json") << file.dump(2);
        }
        run.engine().config.migration.rate_limit_delay = PAUSE;
        const auto started = std::chrono::steady_clock::now();
        MigrationEngine::HistoryStats left;
        ASSERT_TRUE(run.continue_copy(&left));
        EXPECT_LT(std::chrono::steady_clock::now() - started, PAUSE) << "a message passed over waits for nothing";
        EXPECT_EQ(left.messages, 0) << "the estimate counts nothing left";
        EXPECT_EQ(left.threads, 0);
        EXPECT_EQ(run.rendered(), uninterrupted());
        EXPECT_EQ(run.engine().last_report.created, 0);
        EXPECT_EQ(run.engine().last_report.failed(), 0);
    }
}

TEST(ContinueHistory, TheEstimatesCountOnlyWhatIsLeft) {
    struct Row {
        const char* name;
        std::size_t cut;
        int messages, threads;
    };
    const Row rows[] = {
        {"after the first message", 3, 6, 1},  // m2..m5, t11, t12
        {"inside the thread", 10, 4, 1},       // t11 (posted, unrecorded), t12, m4, m5; the thread's end
        {"after the thread", 17, 2, 0},        // m4, m5
        {"all done", 23, 0, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Scenario run;
        run.interrupted_run(row.cut);
        MigrationEngine::HistoryStats left;
        ASSERT_TRUE(run.continue_copy(&left));
        EXPECT_EQ(left.messages, row.messages);
        EXPECT_EQ(left.threads, row.threads);
    }
}

// Someone wrote in the channel after the stop: the stopped run's unrecorded post is still
// found behind it, and the copy goes on after both.
TEST(ContinueHistory, AnUnrecordedPostIsAdoptedEvenWithAStrangersPostAfterIt) {
    Scenario run;
    run.interrupted_run(4);  // m2 posted, not recorded
    run.connected([&](MigrationEngine& e) -> awaitable<void> {
        [[maybe_unused]] gravlin::Written<std::string> id;
        id = co_await e.corvane_writer.send_marker(run.target_id(), "hello");
    });
    ASSERT_TRUE(run.continue_copy());
    auto shown = run.rendered();
    ASSERT_EQ(shown.size(), uninterrupted().size() + 1);
    EXPECT_TRUE(shown[2].ends_with(": hello")) << shown[2];
    shown.erase(shown.begin() + 2);
    EXPECT_EQ(shown, uninterrupted());
}

}  // namespace
