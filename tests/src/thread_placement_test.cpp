/*
 * Simulates the copy's walk over a channel's messages and compares the resulting order of threads
 * and messages with hand-written label lists. placed_walk is the driver: for each message it asks
 * for the threads that go before it, records the message, then asks for the thread the message
 * started, and after the last message collects what is left. Two further tests call the same
 * placement methods directly, to check which copy of a thread is handed out and when a thread is
 * still waiting. The last test covers the text of the marker that opens a thread.
 */
#include "src/core/thread_placement.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "src/core/thread_markers.hpp"

namespace {

using gravlin::ThreadPlacement;

// "t7" for kind 't' and id 7; built with += (see the house note on -Wrestrict).
std::string walk_label(char kind, std::uint64_t id) {
    std::string out(1, kind);
    out += std::to_string(id);
    return out;
}

discord::Channel thread_channel(std::uint64_t id, discord::ChannelType type = discord::ChannelType::PUBLIC_THREAD) {
    discord::Channel t;
    t.id = id;
    t.type = type;
    t.name = walk_label('t', id);
    return t;
}

// {10} is a message that names no thread, {10, 99} is message 10 naming thread 99.
struct Walked {
    std::uint64_t id;
    std::optional<std::uint64_t> names_thread = std::nullopt;  // the message's own `thread`
};

// The walk as copied: "m<id>" for a message, "t<id>" for a thread placed by its time, "s<id>"
// for the thread a message started, right after it.
std::vector<std::string> placed_walk(std::vector<discord::Channel> listed, const std::vector<Walked>& messages,
                              std::optional<std::uint64_t> after = std::nullopt) {
    // Threads created before `after` are dropped: with 12 as the start point, thread 11 never
    // shows up and thread 15 does.
    ThreadPlacement placement(std::move(listed), after);
    std::vector<std::string> out;
    for (const auto& w : messages) {
        discord::Message m;
        m.id = w.id;
        // Built from the id alone, not taken from `listed`, so a message can name a thread that no
        // listing returned.
        if (w.names_thread) m.thread = thread_channel(*w.names_thread);
        // Must be asked before the message is recorded. A thread whose id equals the message's is
        // not returned here: message 20 with thread 20 gives "m20", "s20".
        for (const auto& t : placement.before(m)) out.push_back(walk_label('t', t.id));
        out.push_back(walk_label('m', m.id));
        if (auto s = placement.started_by(m)) out.push_back(walk_label('s', s->id));
    }
    // Holds the threads newer than the last message, or all kept threads when there were no
    // messages.
    for (const auto& t : placement.rest()) out.push_back(walk_label('t', t.id));
    return out;
}

TEST(ThreadPlacementTest, EachThreadOnceInItsPlace) {
    using enum discord::ChannelType;
    struct Row {
        const char* name;
        std::vector<discord::Channel> listed;
        std::vector<Walked> messages;
        std::optional<std::uint64_t> after;
        std::vector<std::string> expected;
    };
    // In the last row message 10 names thread 99 while thread 10 is listed too. The named thread
    // wins ("s99"), and thread 10 is not lost: it comes out before message 30.
    const Row rows[] = {
        {"starter in the walk, listed too", {thread_channel(20)}, {{10}, {20, 20}, {30}}, {}, {"m10", "m20", "s20", "m30"}},
        {"starter in the walk, known only from the message", {}, {{10}, {20, 20}, {30}}, {}, {"m10", "m20", "s20", "m30"}},
        {"starter in the walk, the message not naming it", {thread_channel(20)}, {{10}, {20}, {30}}, {}, {"m10", "m20", "s20", "m30"}},
        {"orphan: its starter was deleted", {thread_channel(20)}, {{10}, {30}}, {}, {"m10", "t20", "m30"}},
        {"private thread started without a message", {thread_channel(25, PRIVATE_THREAD)}, {{10}, {30}}, {},
         {"m10", "t25", "m30"}},
        {"threads created between two messages, oldest first", {thread_channel(27), thread_channel(23)}, {{10}, {30}}, {},
         {"m10", "t23", "t27", "m30"}},
        {"older than the first message", {thread_channel(5)}, {{10}}, {}, {"t5", "m10"}},
        {"newer than the last message", {thread_channel(15)}, {{10}}, {}, {"m10", "t15"}},
        {"forum posts: no messages, every post oldest first", {thread_channel(30), thread_channel(10), thread_channel(20)}, {}, {},
         {"t10", "t20", "t30"}},
        {"listed twice (archived between two listings)", {thread_channel(20), thread_channel(20)}, {{10}, {30}}, {}, {"m10", "t20", "m30"}},
        {"created before the start point", {thread_channel(11), thread_channel(15)}, {{13}, {20}}, 12, {"m13", "t15", "m20"}},
        {"named by a message under an id of its own", {thread_channel(99)}, {{10, 99}, {30}}, {}, {"m10", "s99", "m30"}},
        {"a listed thread with the message's id that the message does not name", {thread_channel(10), thread_channel(99)},
         {{10, 99}, {30}}, {}, {"m10", "s99", "t10", "m30"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(placed_walk(row.listed, row.messages, row.after), row.expected);
    }
}

TEST(ThreadPlacementTest, TheListedCopyOfAStartedThreadIsTheOneHandedOut) {
    auto listed = thread_channel(20);
    // Only the listed copy gets a tag, which is what tells the two copies apart below.
    listed.applied_tags = {7};
    ThreadPlacement placement({listed}, std::nullopt);
    discord::Message m;
    m.id = 20;
    m.thread = thread_channel(20);  // as a message names it: no tags
    EXPECT_TRUE(placement.before(m).empty());
    const auto started = placement.started_by(m);
    ASSERT_TRUE(started);
    EXPECT_EQ(started->applied_tags, std::vector<std::uint64_t>{7});
    // Being handed out by started_by takes the thread off the waiting ones, so it is not placed a
    // second time.
    EXPECT_TRUE(placement.rest().empty());
}

// A post that gathers several messages (a run of system messages) stops before any message a
// waiting thread goes before or may be started by.
TEST(ThreadPlacementTest, TellsWhetherAThreadWaitsUntilAMessage) {
    // One placement serves all rows, so their order matters: each row starts from what the earlier
    // ones placed.
    ThreadPlacement placement({thread_channel(20), thread_channel(40)}, std::nullopt);
    discord::Message m;
    struct Row {
        const char* name;
        std::uint64_t message_id;
        bool placed_before;  // the walk reached the message first
        bool waits;
    };
    const Row rows[] = {
        {"older than every thread", 10, false, false},
        {"a thread with its id may be its start", 20, false, true},
        {"a thread created before it", 30, false, true},
        {"the thread before it was placed", 30, true, false},
        {"the next thread created before it", 50, false, true},
        {"every thread placed", 50, true, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        m.id = row.message_id;
        // Called for its effect only. before(30) takes thread 20 out, so 30 no longer waits;
        // thread 40 then makes 50 wait until before(50).
        if (row.placed_before) (void)placement.before(m);
        EXPECT_EQ(placement.waits_until(m), row.waits);
    }
}

TEST(ThreadMarkerTest, TheOpeningMarkerNamesThePostAndItsTags) {
    const std::vector<discord::ForumTag> tags{{1, "Feature"}, {2, "Bug"}, {3, "UI"}};
    struct Row {
        const char* name;
        std::vector<std::uint64_t> applied;
        std::string expected;
    };
    // The tag names follow the post's ids, not the channel's list: {3, 1} gives "UI, Feature".
    // With no known tag left, the brackets go as well.
    const Row rows[] = {
        {"no tags", {}, "> <<< THREAD: **Dark mode** >>>"},
        {"tags in the post's order", {3, 1}, "> <<< THREAD: **Dark mode** >>> [UI, Feature]"},
        {"a tag the channel no longer offers is left out", {9, 2}, "> <<< THREAD: **Dark mode** >>> [Bug]"},
        {"only unknown tags", {9}, "> <<< THREAD: **Dark mode** >>>"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto t = thread_channel(5);
        t.name = "Dark mode";
        t.applied_tags = row.applied;
        EXPECT_EQ(gravlin::thread_opening_marker(t, tags), row.expected);
    }
}

}  // namespace
