/*
 * Feeds small made-up histories to HistoryWalk and compares the steps it returns with lists of
 * short labels. A table row goes through the fixture's walk(), which rebuilds what an earlier run
 * stored, hands over the threads, pushes the messages in order and then calls finish(). Steps may
 * come out of a later push than the message they concern, or out of finish(), so a walk that stops
 * before finish() loses its end. Ids double as times in milliseconds, which lets a row state its
 * order with small numbers.
 */
#include "src/core/history_walk.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "support/scratch_dir.hpp"

namespace {

using gravlin::HistoryResume;
using gravlin::HistoryWalk;
using gravlin::SourceId;
using gravlin::TargetId;
using gravlin::WalkStep;
using gravlin::WalkThreads;

// Doubles as the key of the channel's stored time. Threads store theirs by id in the same state,
// so no row may use 1000 as a thread id.
constexpr std::uint64_t CHANNEL = 1000;

// A message of the walk: 'm' regular, 's' system (a member joined), 'n' stood for by its
// thread (a thread-created notice); `starts` names the thread it started.
struct Walked {
    char kind;
    // Also the creation time in milliseconds, so order by id and order by time agree.
    std::uint64_t id;
    std::optional<std::uint64_t> starts = std::nullopt;
};

// The type is fixed and the name is derived from the id, so the id alone decides where a thread
// lands in the expected steps.
discord::Channel thread_channel(std::uint64_t id) {
    discord::Channel t;
    t.id = id;
    t.type = discord::ChannelType::PUBLIC_THREAD;
    t.name = "t";  // built with += (the house note on -Wrestrict)
    t.name += std::to_string(id);
    return t;
}

discord::Message message_of(const Walked& w) {
    discord::Message m;
    m.id = w.id;
    m.created_at = discord::Timestamp(std::chrono::milliseconds(w.id));
    m.author.name = "alice";
    m.type = static_cast<int>(w.kind == 's'   ? discord::MessageType::USER_JOIN
                              : w.kind == 'n' ? discord::MessageType::THREAD_CREATED
                                              : discord::MessageType::DEFAULT);
    if (w.starts) m.thread = thread_channel(*w.starts);
    return m;
}

// One label per step: "m3" a post (with its run of system messages "m3+4+5", "=" before it when
// it was posted before, ">9" after it for the thread it started), "t7" a thread placed by its
// time ("t7<3": before message 3), "p3" passed over, "r3" a time recorded, "c7" a thread
// continued. Built with += (see the house note on -Wrestrict).
std::string label(const WalkStep& step) {
    // A step holds one alternative, so at most one branch adds text. A kind not handled here gives
    // an empty label, which matches no expected row and fails the comparison.
    std::string out;
    if (const auto* place = std::get_if<gravlin::PlaceThread>(&step)) {
        out += "t";
        out += std::to_string(place->thread.id);
        // Null when no message follows, as for threads placed at the end: "t4" there, but "t4<6"
        // when message 6 comes next.
        if (place->before) {
            out += "<";
            out += std::to_string(place->before->id);
        }
    } else if (const auto* post = std::get_if<gravlin::PostMessage>(&step)) {
        if (post->mapped) out += "=";
        out += "m";
        out += std::to_string(post->message.id);
        // Holds the messages that joined after the first: for the run 1, 2, 3 the message is 1 and
        // the members are 2 and 3.
        for (const auto& member : post->group.members) {
            out += "+";
            out += std::to_string(member.id);
        }
        if (post->started) {
            out += ">";
            out += std::to_string(post->started->id);
        }
    } else if (const auto* pass = std::get_if<gravlin::PassOver>(&step)) {
        out += "p";
        out += std::to_string(pass->id);
    } else if (const auto* time = std::get_if<gravlin::RecordTime>(&step)) {
        out += "r";
        out += std::to_string(time->id);
    } else if (const auto* continued = std::get_if<gravlin::ContinueThread>(&step)) {
        out += "c";
        out += std::to_string(continued->thread.id);
    }
    return out;
}

// What an earlier run left: the channel's stored time, the messages it mapped and the threads
// it copied (each with a stored time of its own).
struct Earlier {
    std::optional<std::uint64_t> channel_time;
    std::vector<std::uint64_t> mapped;
    std::vector<std::uint64_t> copied_threads;
    std::vector<std::uint64_t> failed = {};         // their posts failed: unfinished, unmapped
    std::vector<std::uint64_t> parts_missing = {};  // mapped, with parts of them still to post
};

// Rows are filled by position, so a new field belongs at the end with a default, as `after` has.
struct Row {
    const char* name;
    std::vector<Walked> messages;
    // An empty list differs from an absent one: the walk still gets a WalkThreads, just with
    // nothing to place.
    std::optional<std::vector<std::uint64_t>> listed;  // absent: a thread's own walk
    std::optional<Earlier> earlier;                     // absent: a first copy
    std::vector<std::string> expected;
    // Threads with an id up to and including this one are also handed over as earlier ones; absent
    // leaves that list empty.
    std::optional<std::uint64_t> after = std::nullopt;
};

class HistoryWalkTest : public ::testing::Test {
protected:
    std::vector<std::string> walk(const Row& row) {
        // A file of its own per row: the store journals each change beside it.
        gravlin::MigrationState state("state-" + std::to_string(++rows_walked_) + ".json");
        // Lives outside the block below because the walk is given a pointer to it.
        std::optional<HistoryResume> resume;
        if (row.earlier) {
            const auto at = [](std::uint64_t ms) {
                return discord::format_timestamp(discord::Timestamp(std::chrono::milliseconds(ms)));
            };
            if (row.earlier->channel_time) state.update_last_message_timestamp(SourceId(CHANNEL), at(*row.earlier->channel_time));
            for (auto id : row.earlier->mapped) state.set_message_mapping(SourceId(id), TargetId("P" + std::to_string(id)));
            for (auto id : row.earlier->copied_threads) state.update_last_message_timestamp(SourceId(id), at(id));
            gravlin::MessageRecords unfinished;
            for (auto id : row.earlier->failed) unfinished.unfinished(SourceId(id), {CHANNEL, 0, 0, false});
            for (auto id : row.earlier->parts_missing) unfinished.unfinished(SourceId(id), {CHANNEL, 1, 3, true});
            state.record(unfinished);
            resume.emplace(state, nlohmann::ordered_json::array(), gravlin::ToolAuthors{});
        }
        std::optional<WalkThreads> threads;
        if (row.listed) {
            std::vector<discord::Channel> listed, earlier;
            for (auto id : *row.listed) {
                listed.push_back(thread_channel(id));
                // An earlier thread stays in `listed` too. With threads 5, 7 and 11 and `after` 11
                // both lists hold three, and the expected "c5" and "c7" leave out 11 because it
                // has no stored time.
                if (row.after && id <= *row.after) earlier.push_back(thread_channel(id));
            }
            threads = WalkThreads{gravlin::ThreadPlacement(std::move(listed), row.after), std::move(earlier)};
        }
        HistoryWalk walk(CHANNEL, resume ? &*resume : nullptr, std::move(threads));
        std::vector<std::string> out;
        // One push may give nothing or several steps: a message is held until the next one shows
        // whether a run goes on.
        for (const auto& w : row.messages)
            for (const auto& step : walk.push(message_of(w))) out.push_back(label(step));
        // Gives out the message still held and the threads after it; without this call a history
        // of one message would give no label.
        for (const auto& step : walk.finish()) out.push_back(label(step));
        return out;
    }

    testing_support::ScratchDir dir_;
    // Counts up within one test; gtest makes a new fixture for the next one, so the file names
    // begin again at state-1.json.
    int rows_walked_ = 0;
};

TEST_F(HistoryWalkTest, AFirstCopyPostsEachMessageThreadsInTheirPlace) {
    const std::vector<std::uint64_t> none;
    const Row rows[] = {
        {"messages in order", {{'m', 1}, {'m', 2}, {'m', 3}}, none, {}, {"m1", "m2", "m3"}},
        {"a thread follows the message that started it", {{'m', 1, 9}, {'m', 2}}, none, {}, {"m1>9", "m2"}},
        {"a thread without its starter goes where its time falls", {{'m', 1}, {'m', 6}}, std::vector<std::uint64_t>{4},
         {}, {"m1", "t4<6", "m6"}},
        {"threads after the last message come at the end", {{'m', 1}}, std::vector<std::uint64_t>{5, 4}, {},
         {"m1", "t4", "t5"}},
        {"a forum: its posts only", {}, std::vector<std::uint64_t>{30, 10}, {}, {"t10", "t30"}},
        {"system messages one after the other share a post", {{'s', 1}, {'s', 2}, {'s', 3}, {'m', 4}}, none, {},
         {"m1+2+3", "m4"}},
        {"a run at the end of the history", {{'m', 1}, {'s', 2}, {'s', 3}}, none, {}, {"m1", "m2+3"}},
        {"a regular message ends the run", {{'s', 1}, {'m', 2}, {'s', 3}}, none, {}, {"m1", "m2", "m3"}},
        {"no run reaches over a thread placed between", {{'s', 1}, {'s', 3}}, std::vector<std::uint64_t>{2}, {},
         {"m1", "t2<3", "m3"}},
        {"a system message with a thread posts alone", {{'s', 1, 9}, {'s', 2}}, none, {}, {"m1>9", "m2"}},
        {"nor does a run take one with a thread", {{'s', 1}, {'s', 2, 9}}, none, {}, {"m1", "m2>9"}},
        {"a thread-created notice only moves the time", {{'m', 1}, {'n', 2}, {'m', 3}}, none, {}, {"m1", "r2", "m3"}},
        {"unless its thread is not otherwise started", {{'n', 2, 9}}, none, {}, {"m2>9"}},
        {"a thread's own walk places nothing", {{'m', 1}, {'s', 2}, {'s', 3}}, std::nullopt, {}, {"m1", "m2+3"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(walk(row), row.expected);
    }
}

TEST_F(HistoryWalkTest, AContinuedCopyPassesOverWhatAnEarlierRunFinished) {
    const std::vector<std::uint64_t> none;
    // Where no channel time is stored, a mapped message counts as finished if the next one is
    // mapped too: with 1 and 2 mapped, 1 is passed over ("p1") while 2 comes out as already posted
    // ("=m2"), since 3 is unmapped.
    const Row rows[] = {
        {"handled before the stored time", {{'m', 1}, {'m', 2}, {'m', 3}}, none, Earlier{2, {1, 2}, {}},
         {"p1", "p2", "m3"}},
        {"the stored millisecond's message is handled only when mapped", {{'m', 2}, {'m', 3}}, none,
         Earlier{2, {}, {}}, {"m2", "m3"}},
        {"mapped but not finished: left posted", {{'m', 1}, {'m', 2}}, none, Earlier{std::nullopt, {1}, {}},
         {"=m1", "m2"}},
        {"a mapped message followed by a mapped one was finished", {{'m', 1}, {'m', 2}, {'m', 3}}, none,
         Earlier{std::nullopt, {1, 2}, {}}, {"p1", "=m2", "m3"}},
        {"a mapped system message keeps its post alone", {{'s', 1}, {'s', 2}}, none, Earlier{std::nullopt, {1}, {}},
         {"=m1", "m2"}},
        {"a run takes no message posted before", {{'s', 1}, {'s', 2}, {'s', 3}}, none,
         Earlier{std::nullopt, {2}, {}}, {"m1", "=m2", "m3"}},
        {"threads copied before the start are continued at the end", {{'m', 12}}, std::vector<std::uint64_t>{5, 7, 11},
         Earlier{11, {}, {5, 7}}, {"m12", "c5", "c7"}, 11},
        {"a thread never begun is not continued", {{'m', 12}}, std::vector<std::uint64_t>{5}, Earlier{11, {}, {}},
         {"m12"}, 11},
        {"a message whose post failed is posted again, with the thread it was left", {{'m', 3}, {'m', 4}, {'m', 5}, {'m', 6}},
         std::vector<std::uint64_t>{3}, Earlier{5, {4, 5}, {}, {3}}, {"m3>3", "p4", "p5", "m6"}, 5},
        {"a failed system message joins no run it was not in", {{'s', 3}, {'s', 4}, {'m', 5}}, none,
         Earlier{5, {4, 5}, {}, {3}}, {"m3", "p4", "p5"}},
        {"a message with parts still to post is one still to copy", {{'m', 3}, {'m', 4}}, none,
         Earlier{4, {3, 4}, {}, {}, {3}}, {"m3", "p4"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(walk(row), row.expected);
    }
}

TEST_F(HistoryWalkTest, AFirstCopyContinuesNoThread) {
    // Thread 5 lies before the start point 11, so it is not placed; without a resume it is not
    // continued either, which leaves "m12" alone.
    const Row row{"no resume", {{'m', 12}}, std::vector<std::uint64_t>{5}, {}, {"m12"}, 11};
    EXPECT_EQ(walk(row), row.expected);
}

// The step of a message is decided by the one after it: a continued copy's adoption must see
// which message comes after the whole post, and a placed thread the message it goes before.
TEST_F(HistoryWalkTest, StepsPointAtTheMessageAfterThem) {
    HistoryWalk walk(CHANNEL, nullptr, WalkThreads{gravlin::ThreadPlacement({thread_channel(3)}, std::nullopt), {}});
    // Held back: the next message may still join the run.
    EXPECT_TRUE(walk.push(message_of({'s', 1})).empty());
    EXPECT_TRUE(walk.push(message_of({'s', 2})).empty());
    // The regular message ends the run, and thread 3 falls between 2 and 4, so the post and the
    // thread come out together, in that order.
    const auto steps = walk.push(message_of({'m', 4}));
    ASSERT_EQ(steps.size(), 2u);
    const auto& post = std::get<gravlin::PostMessage>(steps[0]);
    // The pushed message was a temporary, so `next` has to point at a message kept beyond the
    // call.
    ASSERT_NE(post.next, nullptr);
    EXPECT_EQ(post.next->id, 4u);
    EXPECT_EQ(post.group.lines.find('\n') != std::string::npos, true);
    const auto& place = std::get<gravlin::PlaceThread>(steps[1]);
    // Compares addresses: both steps refer to the same message object.
    EXPECT_EQ(place.before, post.next);
    const auto last = walk.finish();
    ASSERT_EQ(last.size(), 1u);
    EXPECT_EQ(std::get<gravlin::PostMessage>(last[0]).next, nullptr);
}

}  // namespace
