#include "src/core/history_resume.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "support/scratch_dir.hpp"

namespace {

using gravlin::HistoryResume;
using gravlin::MarkerStep;
using gravlin::MessageStep;
using gravlin::PostParts;
using gravlin::SourceId;
using gravlin::TargetId;
using Json = nlohmann::ordered_json;

discord::Message message(std::uint64_t id, std::string content) {
    discord::Message m;
    m.id = id;
    m.content = std::move(content);
    m.author.name = "alice";
    m.created_at = discord::Timestamp(std::chrono::milliseconds(id));
    return m;
}

PostParts parts_of(const discord::Message& m) { return {m.author.display_name(), m.content, "T", false}; }

// The tool's bot user.
const gravlin::ToolAuthors TOOL{std::nullopt, "7"};
const Json BOT = Json{{"id", "7"}, {"username", "migrator"}};

Json post(std::string id, const discord::Message& m) {
    return Json{{"id", std::move(id)}, {"author", BOT}, {"content", gravlin::bot_post_text(parts_of(m))}};
}

// The state store of an interrupted run in a scratch folder, and the target's newest posts.
class HistoryResumeTest : public ::testing::Test {
protected:
    testing_support::ScratchDir dir_;
    gravlin::MigrationState state_{"state.json"};
    const discord::Message m1_ = message(1, "m1"), m2_ = message(2, "m2"), m3_ = message(3, "m3");
};

TEST_F(HistoryResumeTest, TheCandidatesAreThePostsAfterTheNewestRecordedOne) {
    state_.set_message_mapping(SourceId(m1_.id), TargetId("P1"));
    const Json recent = Json::array({post("P0", m1_), post("P1", m1_), post("P2", m2_), post("P3", m3_)});
    EXPECT_EQ(HistoryResume(state_, recent, TOOL).candidates_left(), 2u);
    EXPECT_EQ(HistoryResume(state_, Json::array({post("P2", m2_)}), TOOL).candidates_left(), 1u);
    EXPECT_EQ(HistoryResume(state_, Json::array(), TOOL).candidates_left(), 0u);
}

TEST_F(HistoryResumeTest, AnAdoptionUsesUpItsPostAndTheOnesBeforeIt) {
    const Json recent = Json::array({post("P1", m1_), Json{{"id", "S"}, {"content", "hi"}}, post("P2", m2_),
                                     post("P3", m3_)});
    HistoryResume resume(state_, recent, TOOL);
    const auto adopted = resume.decide(1, m2_, parts_of(m2_));
    EXPECT_EQ(adopted.kind, MessageStep::ADOPT);
    EXPECT_EQ(adopted.adopted, "P2");
    EXPECT_EQ(resume.candidates_left(), 1u);
    // m1's post lies before the adopted one: it is not found any more.
    EXPECT_EQ(resume.decide(1, m1_, parts_of(m1_)).kind, MessageStep::POST);
    const auto next = resume.decide(1, m3_, parts_of(m3_));
    EXPECT_EQ(next.kind, MessageStep::ADOPT);
    EXPECT_EQ(next.adopted, "P3");
    EXPECT_EQ(resume.candidates_left(), 0u);
}

// Only the tool's own posts can be the interrupted run's: a member's post that reads exactly like
// the tool's next one, or another webhook's, is left alone and the message is posted.
TEST_F(HistoryResumeTest, OnlyThePostsOfTheToolsWebhookOrBotAreAdopted) {
    const gravlin::ToolAuthors tool{"55", "7"};
    const std::string as_bot = gravlin::bot_post_text(parts_of(m2_));
    const std::string as_webhook = gravlin::webhook_post_text(parts_of(m2_));
    const Json by_webhook{{"id", "99"}, {"username", gravlin::webhook_post_name("alice")}};
    struct Row {
        const char* name;
        Json post;
        MessageStep step;
    };
    const std::vector<Row> rows{
        {"the tool's bot", Json{{"id", "P2"}, {"author", BOT}, {"content", as_bot}}, MessageStep::ADOPT},
        {"the tool's webhook", Json{{"id", "P2"}, {"author", by_webhook}, {"webhook_id", "55"}, {"content", as_webhook}},
         MessageStep::ADOPT},
        {"a member", Json{{"id", "P2"}, {"author", {{"id", "8"}, {"username", "bob"}}}, {"content", as_bot}},
         MessageStep::POST},
        {"another webhook", Json{{"id", "P2"}, {"author", by_webhook}, {"webhook_id", "56"}, {"content", as_webhook}},
         MessageStep::POST},
        {"no author", Json{{"id", "P2"}, {"content", as_bot}}, MessageStep::POST},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        HistoryResume resume(state_, Json::array({row.post}), tool);
        EXPECT_EQ(resume.decide(1, m2_, parts_of(m2_)).kind, row.step);
    }
    // Nothing is the tool's while it is not known who posts for it.
    HistoryResume unknown(state_, Json::array({post("P2", m2_)}), gravlin::ToolAuthors{});
    EXPECT_EQ(unknown.decide(1, m2_, parts_of(m2_)).kind, MessageStep::POST);
}

TEST_F(HistoryResumeTest, ANewPostEndsTheSearch) {
    HistoryResume resume(state_, Json::array({post("P2", m2_), Json{{"id", "M"}, {"author", BOT}, {"content", "marker"}}}),
                         TOOL);
    resume.posted();
    EXPECT_EQ(resume.decide(1, m2_, parts_of(m2_)).kind, MessageStep::POST);
    EXPECT_EQ(resume.closing_marker("marker"), MarkerStep::POST);
}

TEST_F(HistoryResumeTest, MarkersAreUsedUpLikePosts) {
    HistoryResume resume(state_, Json::array({Json{{"id", "M1"}, {"author", BOT}, {"content", "open"}}, post("P2", m2_),
                                              Json{{"id", "M2"}, {"author", BOT}, {"content", "close"}}}),
                         TOOL);
    EXPECT_EQ(resume.opening_marker(MessageStep::POST, false, "open"), MarkerStep::ADOPT);
    EXPECT_EQ(resume.candidates_left(), 2u);
    EXPECT_EQ(resume.closing_marker("close"), MarkerStep::ADOPT);
    EXPECT_EQ(resume.decide(1, m2_, parts_of(m2_)).kind, MessageStep::POST);  // behind the closing marker
}

TEST_F(HistoryResumeTest, AMappedMessageBeforeAMappedOneIsPassedOverWithoutAStoredTime) {
    state_.set_message_mapping(SourceId(m1_.id), TargetId("P1"));
    state_.set_message_mapping(SourceId(m2_.id), TargetId("P2"));
    HistoryResume resume(state_, Json::array(), TOOL);
    EXPECT_EQ(resume.decide(9, m1_, parts_of(m1_), &m2_).kind, MessageStep::PASS_OVER);
    // The newest mapped one may have a thread cut short: it is left posted for its thread.
    EXPECT_EQ(resume.decide(9, m2_, parts_of(m2_), &m3_).kind, MessageStep::LEAVE_POSTED);
    EXPECT_EQ(resume.decide(9, m2_, parts_of(m2_)).kind, MessageStep::LEAVE_POSTED);
    EXPECT_TRUE(resume.handled(9, m1_, &m2_)) << "the estimate passes it over likewise";
    EXPECT_FALSE(resume.handled(9, m2_, &m3_));
}

TEST_F(HistoryResumeTest, TheFactsComeFromTheStateStore) {
    state_.set_message_mapping(SourceId(m2_.id), TargetId("P2"));
    state_.update_last_message_timestamp(SourceId(7), discord::format_timestamp(m2_.created_at));
    state_.update_last_message_timestamp(SourceId(8), "not a time");
    const HistoryResume resume(state_, Json::array(), TOOL);
    EXPECT_TRUE(resume.handled(7, m1_));
    EXPECT_TRUE(resume.handled(7, m2_));   // the same millisecond, mapped
    EXPECT_FALSE(resume.handled(7, m3_));
    EXPECT_FALSE(resume.handled(8, m1_));  // a stored time that does not read passes nothing over
    EXPECT_FALSE(resume.handled(9, m1_));
    EXPECT_EQ(resume.facts(8, m2_).channel_time, std::nullopt);
    EXPECT_TRUE(resume.facts(9, m2_).mapped);
}

}  // namespace

// A thread placed by its creation time is done once its channel's time passed it; at the same
// millisecond only when the thread has a time of its own (the copy stores the channel's time
// after the thread's end marker), else it is taken up again and its markers are adopted.
TEST_F(HistoryResumeTest, APlacedThreadIsDoneByItsChannelsTime) {
    const std::uint64_t thread = (std::uint64_t{5000} << 22) + 7;
    // Milliseconds from the thread's creation.
    const auto at = [&](long ms) {
        return discord::format_timestamp(discord::snowflake_time(thread) + std::chrono::milliseconds(ms));
    };
    struct Row {
        const char* name;
        std::optional<long> channel_ms;
        bool thread_begun;
        bool done;
    };
    const std::vector<Row> rows{
        {"no channel time", std::nullopt, true, false},
        {"channel time before it", -1, true, false},
        {"channel time past it", 1, false, true},
        {"same millisecond, thread begun", 0, true, true},
        {"same millisecond, thread never begun", 0, false, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        testing_support::ScratchDir dir;
        gravlin::MigrationState state("state.json");
        if (row.channel_ms) state.update_last_message_timestamp(SourceId(std::uint64_t{40}), at(*row.channel_ms));
        if (row.thread_begun) state.update_last_message_timestamp(SourceId(thread), at(100));
        EXPECT_EQ(HistoryResume(state, Json::array(), TOOL).thread_handled(40, thread), row.done);
    }
}
