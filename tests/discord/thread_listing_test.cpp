// Listing a server's threads: the active ones, and each channel's archives page by page.
#include "discord/client.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

#include "discord/errors.hpp"
#include "discord/support/sample_server.hpp"
#include "sandbox/discord/render.hpp"

namespace {

using discord::Client;
using discord::ThreadArchive;
using net::awaitable;
using testing_discord::SampleServer;
using testing_discord::TOKEN;

// Sorting makes the comparison independent of the order the service lists threads in, so expected
// lists must be written alphabetically.
std::vector<std::string> names_of(const std::vector<discord::Channel>& threads) {
    std::vector<std::string> out;
    for (const auto& t : threads) out.push_back(t.name);
    std::sort(out.begin(), out.end());
    return out;
}

// Adds to the running service a way to run a coroutine as a logged-in client, a way to fill an
// archive, and a view of the archive requests that were made.
class ThreadListingTest : public SampleServer {
protected:
    // The body takes the client by reference and returns an awaitable. The client, the body and
    // the temporary lambda whose captures the coroutine uses all live until net::run returns, so
    // references to the test's own locals are fine inside the body.
    template <class F>
    void with_client(F body) {
        auto client = make_client();
        net::run([&]() -> awaitable<void> {
            co_await client->login(TOKEN);
            co_await body(*client);
        }());
    }

    // `count` archived public threads under `parent`, archived one minute apart.
    void add_archived_threads(std::uint64_t parent, int count) {
        auto& store = service_->store();
        for (int i = 0; i < count; ++i) {
            sandbox::discord::StoredChannel t;
            // The ids are consecutive and differ only in their low bits, so they carry the same
            // creation time; the archive times have to be spread separately below.
            t.id = 1300000000000000000ULL + static_cast<std::uint64_t>(i);
            t.guild_id = guild_id();
            t.type = 11;
            t.name = "archived " + std::to_string(i);
            t.parent_id = parent;
            t.archived = true;
            // An id holds its time in milliseconds above the low 22 bits, and * binds tighter than
            // <<, so this adds i minutes: for i = 2 it adds 120000 ms. Pages are cut by archive
            // time, and threads sharing one time could be lost at a page border.
            t.archive_timestamp = sandbox::discord::iso_time_of(t.id + (static_cast<std::uint64_t>(i) * 60000 << 22));
            store.channels[t.id] = t;
            // The store keeps the channels by id and their order apart, so a new thread has to be
            // entered in both.
            store.channel_order.push_back(t.id);
        }
    }

    // Matches on the route template but returns the target as sent, so a test can look at the
    // query; requests for private archives are left out.
    std::vector<std::string> archive_requests() const {
        std::vector<std::string> out;
        for (const auto& r : service_->requests())
            if (r.route == "GET /channels/{channel_id}/threads/archived/public") out.push_back(r.target);
        return out;
    }
};

TEST_F(ThreadListingTest, ActiveThreadsAndBothArchivesOfTheSample) {
    with_client([&](Client& c) -> awaitable<void> {
        std::vector<discord::Channel> active;
        active = co_await c.fetch_active_threads(guild_id());
        EXPECT_EQ(names_of(active),
                  (std::vector<std::string>{"Dark mode", "Design discussion", "Release planning", "Reset steps", "Trip"}));
        // A thread without metadata passes as well; only one that says it is archived fails.
        for (const auto& t : active) EXPECT_FALSE(t.thread_metadata && t.thread_metadata->archived) << t.name;

        std::vector<discord::Channel> support;
        support = co_await c.fetch_all_archived_threads(channel_id("support"), ThreadArchive::PUBLIC);
        EXPECT_EQ(names_of(support), (std::vector<std::string>{"Lost question"}));
        std::vector<discord::Channel> hidden;
        hidden = co_await c.fetch_all_archived_threads(channel_id("support"), ThreadArchive::PRIVATE);
        // The lines below index the first element, so a wrong size has to end the coroutine here.
        CO_ASSERT_TRUE(hidden.size() == 1u);
        EXPECT_EQ(hidden[0].name, "Moderators only");
        EXPECT_EQ(hidden[0].type, discord::ChannelType::PRIVATE_THREAD);
        EXPECT_EQ(hidden[0].parent_id, channel_id("support"));
        CO_ASSERT_TRUE(hidden[0].thread_metadata.has_value());
        EXPECT_TRUE(hidden[0].thread_metadata->archived);
        EXPECT_TRUE(hidden[0].thread_metadata->archive_timestamp.has_value());
    });
}

TEST_F(ThreadListingTest, AForumNamesItsTagsAndItsPostsTheirAppliedOnes) {
    with_client([&](Client& c) -> awaitable<void> {
        discord::Channel forum;
        forum = co_await c.fetch_channel(channel_id("ideas"));
        EXPECT_TRUE(forum.is_forum());
        std::vector<std::string> tags;
        for (const auto& t : forum.available_tags) tags.push_back(t.name);
        EXPECT_EQ(tags, (std::vector<std::string>{"Feature", "Bug", "UI"}));

        std::vector<discord::Channel> active;
        active = co_await c.fetch_active_threads(guild_id());
        // The active listing covers the whole server and not just this forum, so the post is
        // picked out by name.
        auto dark = std::find_if(active.begin(), active.end(), [](const auto& t) { return t.name == "Dark mode"; });
        CO_ASSERT_TRUE(dark != active.end());
        // The post holds tag ids, not names: the first and third of the forum's tags, which the
        // check above showed to be Feature and UI.
        EXPECT_EQ(dark->applied_tags, (std::vector<std::uint64_t>{forum.available_tags[0].id, forum.available_tags[2].id}));

        std::vector<discord::Channel> archived;
        archived = co_await c.fetch_all_archived_threads(channel_id("ideas"), ThreadArchive::PUBLIC);
        EXPECT_EQ(names_of(archived), (std::vector<std::string>{"Crash on start", "Untagged musing"}));
    });
}

TEST_F(ThreadListingTest, EveryArchivedPageIsReadOnceByTheLastArchiveTime) {
    add_archived_threads(channel_id("general"), 120);
    with_client([&](Client& c) -> awaitable<void> {
        std::vector<discord::Channel> all;
        all = co_await c.fetch_all_archived_threads(channel_id("general"), ThreadArchive::PUBLIC);
        std::set<std::uint64_t> ids;
        for (const auto& t : all) ids.insert(t.id);
        // The two sizes work together: 120 listed says nothing is missing or extra, and 120
        // distinct ids say no thread came twice. This counts on the seed having no archived public
        // thread of its own in this channel.
        EXPECT_EQ(all.size(), 120u);
        EXPECT_EQ(ids.size(), 120u);
    });
    // The stand-in pages by 50, as Discord does when no limit is given.
    const auto requests = archive_requests();
    // 120 threads at 50 a page come as 50, 50 and 20. The size is asserted because the lines below
    // index the requests.
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].find("before="), std::string::npos);
    EXPECT_NE(requests[1].find("before="), std::string::npos);
    EXPECT_NE(requests[2].find("before="), std::string::npos);
    // Different targets show that the cursor moved on between the second and third page.
    EXPECT_NE(requests[1], requests[2]);
}

TEST_F(ThreadListingTest, ARefusedPrivateArchiveIsForbiddenAndThePublicOneStillReads) {
    // Changed in the store before the client logs in, so the refusal comes from the service and
    // not from anything the client was told.
    service_->store().guilds.at(guild_id()).bot_reads_private_threads = false;
    with_client([&](Client& c) -> awaitable<void> {
        try {
            [[maybe_unused]] std::vector<discord::Channel> hidden;
            hidden = co_await c.fetch_all_archived_threads(channel_id("support"), ThreadArchive::PRIVATE);
            // Reached only if the listing returns normally; without it a missing refusal would go
            // unnoticed.
            ADD_FAILURE() << "the private archive was listed";
        } catch (const discord::Forbidden& e) {
            EXPECT_EQ(e.code(), 50013);
        }
        // This stands after the handler because C++ does not allow co_await inside a catch block.
        std::vector<discord::Channel> open;
        open = co_await c.fetch_all_archived_threads(channel_id("support"), ThreadArchive::PUBLIC);
        EXPECT_EQ(open.size(), 1u);
    });
}

// Passing no time gives a thread that is archived but does not say when, a case the paging has to
// cope with.
discord::Channel archived_at(std::uint64_t id, std::optional<std::string> at) {
    discord::Channel t;
    t.id = id;
    t.type = discord::ChannelType::PUBLIC_THREAD;
    t.thread_metadata = discord::ThreadMetadata{true, std::move(at)};
    return t;
}

// The cursor is the oldest archive time found on the page. A thread without a time is passed over,
// so the page with newer and a missing time gives newer. No cursor comes back when has_more is
// false, whatever the times, or when there is no time to go by, as on an empty page.
TEST(ThreadPageTest, TheNextPageStartsAtTheOldestArchiveTimeOfThisOne) {
    struct Row {
        const char* name;
        discord::ThreadPage page;
        std::optional<std::string> next;
    };
    const std::string newer = "2024-02-01T00:00:00.000000+00:00", older = "2024-01-01T00:00:00.000000+00:00";
    const Row rows[] = {
        {"the last page", {{archived_at(1, newer), archived_at(2, older)}, false}, std::nullopt},
        {"more to come", {{archived_at(1, newer), archived_at(2, older)}, true}, older},
        {"the oldest lacks a time", {{archived_at(1, newer), archived_at(2, std::nullopt)}, true}, newer},
        {"no time at all", {{archived_at(1, std::nullopt)}, true}, std::nullopt},
        {"an empty page that claims more", {{}, true}, std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.page.next_before(), row.next);
    }
}

// A service that pages wrongly must not keep the walk going: each row is an archive as a map
// from the `before` asked for ("" for the first page) to the page served.
TEST(ArchiveWalkTest, PagingEndsAtAPageThatAddsNothingOrDoesNotGoBack) {
    // asked lists the cursors expected in order, the empty string being the first page, and ids
    // the threads expected in the order they were first seen.
    struct Row {
        const char* name;
        std::map<std::string, discord::ThreadPage> archive;
        std::vector<std::string> asked;
        std::vector<std::uint64_t> ids;
    };
    const std::string t1 = "2024-01-01T00:00:00.000000+00:00", t2 = "2024-02-01T00:00:00.000000+00:00",
                      t3 = "2024-03-01T00:00:00.000000+00:00";
    // In the cycle row the first page gives threads 1 and 2 and cursor t2, the next gives 3 and
    // cursor t1, and the third brings 1 and 2 again: nothing new, so the walk ends though has_more
    // is true. In the two rows after it, the page asked for before t2 ends at t3 or at t2 itself,
    // so the cursor would not go back; its thread is still kept.
    const Row rows[] = {
        {"honest pages until has_more is false",
         {{"", {{archived_at(1, t3), archived_at(2, t2)}, true}}, {t2, {{archived_at(3, t1)}, false}}},
         {"", t2},
         {1, 2, 3}},
        {"a cycle A, B, A stops at the repeated page",
         {{"", {{archived_at(1, t3), archived_at(2, t2)}, true}}, {t2, {{archived_at(3, t1)}, true}},
          {t1, {{archived_at(1, t3), archived_at(2, t2)}, true}}},
         {"", t2, t1},
         {1, 2, 3}},
        {"a page that goes forward in time is the last",
         {{"", {{archived_at(1, t2)}, true}}, {t2, {{archived_at(2, t3)}, true}}},
         {"", t2},
         {1, 2}},
        {"a page that stays at the same time is the last",
         {{"", {{archived_at(1, t2)}, true}}, {t2, {{archived_at(2, t2)}, true}}},
         {"", t2},
         {1, 2}},
        {"a thread listed on two pages is handed on once",
         {{"", {{archived_at(1, t3), archived_at(2, t2)}, true}}, {t2, {{archived_at(2, t2), archived_at(3, t1)}, false}}},
         {"", t2},
         {1, 2, 3}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The walk gathers threads from page to page, so each row needs a fresh one.
        discord::ArchiveWalk walk;
        std::vector<std::string> asked;
        std::optional<std::string> before;
        do {
            asked.push_back(before.value_or(""));
            // The longest row needs three pages, so reaching ten means the walk is looping, and
            // the test fails instead of hanging.
            ASSERT_LT(asked.size(), 10u) << "the walk did not end";
            auto page = row.archive.find(before.value_or(""));
            // A cursor that is not in the map is a wrong request, and the iterator must not be
            // followed below.
            ASSERT_NE(page, row.archive.end()) << "asked for a page the archive does not have";
            // take both stores the page's new threads and returns the next cursor; an empty result
            // ends the loop, and that last page's threads have already been taken in.
            before = walk.take(page->second);
        } while (before);
        EXPECT_EQ(asked, row.asked);
        std::vector<std::uint64_t> ids;
        for (const auto& t : walk.threads()) ids.push_back(t.id);
        // Compared in order and with repeats, so a thread handed on twice or out of turn fails the
        // row.
        EXPECT_EQ(ids, row.ids);
    }
}

}  // namespace
