// A history copy against a target that refuses some of its posts: a message whose post failed
// is never passed over (the next copy posts it, once), a long message gets only its missing
// parts, a channel that cannot take posts stops at once instead of burning through its
// history, and a webhook a moderator deleted is found or made again without a post lost.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "sandbox/faults.hpp"
#include "src/core/engine.hpp"
#include "src/failure.hpp"
#include "support/engine_fixture.hpp"
#include "support/history_messages.hpp"

namespace {

using gravlin::MigrationEngine;
using net::awaitable;
using Json = nlohmann::ordered_json;
using sandbox::FaultTarget;
using namespace testing_support;

const std::string WEBHOOK_POSTS = "/webhooks/{webhook_id}/{token}";

// m1 .. m6, by one author; `first` in place of m1's text when given.
Json six_messages(const std::string& first = "m1") {
    Json messages = Json::array({message(1, first)});
    for (int n = 2; n <= 6; ++n) {
        std::string text = "m";  // built with += (the house note on -Wrestrict)
        text += std::to_string(n);
        messages.push_back(message(n, text));
    }
    Json channels = Json::array(
        {Json{{"id", std::to_string(CHANNEL)}, {"type", 0}, {"name", "history"}, {"messages", std::move(messages)}}});
    Json s = source_with(std::move(channels));
    s["users"] = Json::array({Json{{"id", "801"}, {"username", "alice"}, {"global_name", "Alice"}}});
    return s;
}

class HistoryFailures : public ::testing::Test, protected EngineOnStandIns {
protected:
    explicit HistoryFailures(Json src = six_messages())
        : EngineOnStandIns(std::move(src), target_with(Json::parse(R"([{"name": "copy", "type": 0}])"))) {}

    std::string target_id() { return services_.target_channel("copy")["id"].get<std::string>(); }
    sandbox::Faults& faults() { return services_.corvane().faults(); }

    // The last line of each post: the message's text, or the part of it the post holds.
    std::vector<std::string> shown() {
        std::vector<std::string> out;
        for (const auto& post : services_.corvane().messages(target_id())) {
            const std::string text = post["content"].get<std::string>();
            out.push_back(text.substr(text.rfind('\n') + 1));
        }
        return out;
    }

    // A copy as entry 8 makes it (always as a continued copy); the failure that ended it, if any.
    std::string copy() {
        std::string failure;
        connected(
            [&](MigrationEngine& e) -> awaitable<void> {
                gravlin::CopyReport report;
                net::Contained<int> copied;
                copied = co_await net::contained(
                    e.copy_channel_history(CHANNEL, target_id(), report, MigrationEngine::MessagesDone{}));
                if (copied.failed()) failure = gravlin::failure_text(copied.failure());
                last_report_ = report;
            },
            true);
        return failure;
    }

    gravlin::CopyReport last_report_;
};

TEST_F(HistoryFailures, AMessageWhosePostFailedIsPostedByTheNextCopyOnce) {
    // The second webhook post is refused as a bad request: nothing was made.
    faults().fail(FaultTarget(1, "POST", WEBHOOK_POSTS, 2), 400);
    EXPECT_EQ(copy(), "");
    EXPECT_EQ(shown(), (std::vector<std::string>{"m1", "m3", "m4", "m5", "m6"}));
    ASSERT_EQ(last_report_.failures.size(), 1u);
    EXPECT_TRUE(engine().state.unfinished_message(gravlin::SourceId(T0 + 2)).has_value());

    EXPECT_EQ(copy(), "");
    EXPECT_EQ(shown(), (std::vector<std::string>{"m1", "m3", "m4", "m5", "m6", "m2"}));
    EXPECT_TRUE(engine().state.unfinished_map().empty());
    EXPECT_EQ(engine().state.message_map().size(), 6u);

    EXPECT_EQ(copy(), "");
    EXPECT_EQ(shown().size(), 6u) << "a third copy posted again";
}

TEST_F(HistoryFailures, AChannelThatRefusesThePostsStopsAtItsFirstAndTheNextCopyFinishesInOrder) {
    faults().fail(FaultTarget(-1, "POST", WEBHOOK_POSTS), 403);
    EXPECT_NE(copy().find("Stopped copying this channel: the target channel refuses the bot's posts (403)"),
              std::string::npos);
    EXPECT_TRUE(shown().empty());
    // One refused post, not one (or two) per message of the channel.
    EXPECT_EQ(services_.corvane().requests().matching("POST", WEBHOOK_POSTS).size(), 1u);

    faults().clear();
    EXPECT_EQ(copy(), "");
    EXPECT_EQ(shown(), (std::vector<std::string>{"m1", "m2", "m3", "m4", "m5", "m6"}));
}

TEST_F(HistoryFailures, FailuresInARowStopTheChannel) {
    faults().fail(FaultTarget(-1, "POST", WEBHOOK_POSTS), 400);
    faults().fail(FaultTarget(-1, "POST", "/channels/{channel_id}/messages"), 400);
    const std::string failure = copy();
    EXPECT_NE(failure.find("Stopped copying this channel: 5 messages in a row failed"), std::string::npos) << failure;
    // m6 was never tried; all six wait for the next copy.
    EXPECT_EQ(engine().state.unfinished_map().size(), 5u);
    faults().clear();
    EXPECT_EQ(copy(), "");
    EXPECT_EQ(shown(), (std::vector<std::string>{"m1", "m2", "m3", "m4", "m5", "m6"}));
}

TEST_F(HistoryFailures, AWebhookDeletedByAModeratorIsMadeAgainAndNothingIsLost) {
    faults().fail(FaultTarget(1, "POST", WEBHOOK_POSTS, 2), 400);  // m2 waits for the next copy
    EXPECT_EQ(copy(), "");
    auto& webhooks = services_.corvane().store().webhooks;
    ASSERT_EQ(webhooks.size(), 1u);
    webhooks.clear();
    EXPECT_EQ(copy(), "");
    EXPECT_EQ(shown(), (std::vector<std::string>{"m1", "m3", "m4", "m5", "m6", "m2"}));
    EXPECT_EQ(webhooks.size(), 1u);
    EXPECT_NE(printed().find("was gone"), std::string::npos) << printed();
}

// 3,000 characters: two posts.
class LongMessageFailures : public HistoryFailures {
protected:
    LongMessageFailures() : HistoryFailures(six_messages(std::string(1500, 'a') + "\n" + std::string(1500, 'b'))) {}
};

TEST_F(LongMessageFailures, ALongMessageWhoseSecondPartFailedGetsOnlyThatPartNextTime) {
    faults().fail(FaultTarget(1, "POST", WEBHOOK_POSTS, 2), 400);
    EXPECT_EQ(copy(), "");
    EXPECT_EQ(shown(), (std::vector<std::string>{std::string(1500, 'a'), "m2", "m3", "m4", "m5", "m6"}));
    const auto left = engine().state.unfinished_message(gravlin::SourceId(T0 + 1));
    ASSERT_TRUE(left.has_value());
    EXPECT_EQ(left->parts_posted, 1);
    EXPECT_EQ(left->parts, 2);

    EXPECT_EQ(copy(), "");
    EXPECT_EQ(shown(), (std::vector<std::string>{std::string(1500, 'a'), "m2", "m3", "m4", "m5", "m6", std::string(1500, 'b')}));
    EXPECT_TRUE(engine().state.unfinished_map().empty());
    EXPECT_EQ(copy(), "");
    EXPECT_EQ(shown().size(), 7u);
}

// A kill after the second part was posted but before it was recorded: the next copy finds it
// among the tool's newest posts and keeps it rather than posting it twice.
TEST_F(LongMessageFailures, APartMadeButNotRecordedIsKeptNotPostedAgain) {
    faults().fail(FaultTarget(1, "POST", WEBHOOK_POSTS, 2), 400);
    EXPECT_EQ(copy(), "");
    connected([&](MigrationEngine& e) -> awaitable<void> {
        // Made before the co_await (rule 4 of net/async.hpp).
        const gravlin::PartRoute route{true, "Alice", std::nullopt};
        std::string part(1500, 'b');
        gravlin::Written<std::string> made;
        made = co_await e.corvane_writer.send_later_part(target_id(), route, std::move(part), "");
        EXPECT_TRUE(made.made());
    });
    EXPECT_EQ(shown().size(), 7u);
    EXPECT_EQ(copy(), "");
    EXPECT_EQ(shown().size(), 7u) << "the part was posted twice";
    EXPECT_TRUE(engine().state.unfinished_map().empty());
}

}  // namespace
