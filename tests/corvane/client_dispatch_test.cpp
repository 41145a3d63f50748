/*
 * Feeds gateway events straight into a Client, without a connection, and checks which handlers
 * run, with what arguments, and what the caches hold afterwards. The small JSON builders make
 * well-formed payloads, which the tests use as they are or damage on purpose. The fixture's
 * dispatch runs one event to completion, so handlers have already written to calls_ or a local
 * vector when the assertions look. Order matters within a test, because earlier events fill the
 * caches that decide what later handlers receive.
 */
#include "corvane/client.hpp"

#include <gtest/gtest.h>

#include "corvane/models/raw_reaction_events.hpp"
#include "support/log_capture.hpp"

namespace corvane {
namespace {

using testing::LogCapture;

// Ids are passed as text, as in the payloads, although the models expose them as numbers: "10" is
// read back as 10u.
Json guild(const char* id, const char* name, Json channels = Json::array()) {
    return Json{{"id", id}, {"name", name}, {"channels", std::move(channels)}};
}
Json channel(const char* id, const char* name) { return Json{{"id", id}, {"name", name}, {"type", 0}}; }
// The message id is fixed, so tests tell messages apart by content or channel.
Json message(const char* channel_id, const char* content = "hi") {
    return Json{{"id", "900"},
                {"channel_id", channel_id},
                {"content", content},
                {"author", {{"id", "3"}, {"username", "u"}}},
                {"timestamp", "t"}};
}

class ClientDispatch : public ::testing::Test {
protected:
    void dispatch(const std::string& event, Json data) { net::run(client_.dispatch(event, std::move(data))); }

    LogCapture log_{"corvane"};
    Client client_;
    std::vector<std::string> calls_;
};

TEST_F(ClientDispatch, RegistrationNamesAreCheckedOnlyByEvent) {
    try {
        // event() takes the full handler name and throws without the prefix, while on() adds it:
        // "ready" is counted under on_ready below.
        client_.event("ready", []() -> net::awaitable<void> { co_return; });
        ADD_FAILURE() << "accepted";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "Event handler must start with 'on_', got 'ready'");
    }
    client_.on("ready", [&]() -> net::awaitable<void> {
        calls_.push_back("ready");
        co_return;
    });
    EXPECT_EQ(client_.listener_count("on_ready"), 1u);
    dispatch("READY", Json{{"user", {{"id", "1"}, {"username", "me"}}}});
    EXPECT_EQ(calls_, (std::vector<std::string>{"ready"}));
    ASSERT_TRUE(client_.user());
    EXPECT_EQ(client_.user()->username, "me");
}

TEST_F(ClientDispatch, HandlersRunInOrderAndAFailureDoesNotStopTheNext) {
    client_.event("on_message", [&](Message) -> net::awaitable<void> {
        calls_.push_back("first");
        throw std::runtime_error("first failed");
        // Never reached, but a co_return makes the lambda a coroutine. Without it the lambda would
        // be a plain function that throws when called, before there is anything to await.
        co_return;
    });
    client_.event("on_message", [&](Message m) -> net::awaitable<void> {
        calls_.push_back("second:" + m.content);
        co_return;
    });
    dispatch("MESSAGE_CREATE", message("1"));
    // The second message shows that a handler that threw stays registered: two messages through
    // two handlers give four entries.
    dispatch("MESSAGE_CREATE", message("1", "again"));
    EXPECT_EQ(calls_, (std::vector<std::string>{"first", "second:hi", "first", "second:again"}));
    EXPECT_TRUE(log_.contains("ERROR Error in event handler 'on_message': first failed"));
}

TEST_F(ClientDispatch, GuildCacheKeepsFirstInsertionOrder) {
    dispatch("READY", Json{{"user", {{"id", "1"}, {"username", "me"}}}, {"guilds", {guild("10", "a"), guild("20", "b")}}});
    // The same id again replaces the cached guild in its old position, so "a2" is still ahead of
    // guild 20 instead of moving to the end.
    dispatch("GUILD_CREATE", guild("10", "a2"));
    auto gs = client_.guilds();
    ASSERT_EQ(gs.size(), 2u);
    EXPECT_EQ(gs[0].id, 10u);
    EXPECT_EQ(gs[0].name, "a2");
    EXPECT_EQ(gs[1].id, 20u);
}

TEST_F(ClientDispatch, DeletesPassTheCachedModelOrTheRawData) {
    std::vector<std::string> seen;
    // The handler receives the model when the guild was cached and the raw payload otherwise, so
    // it has to accept both alternatives.
    client_.event("on_guild_remove", [&](std::variant<Guild, Json> g) -> net::awaitable<void> {
        seen.push_back(std::holds_alternative<Guild>(g) ? "guild" : "raw:" + std::get<Json>(g)["id"].get<std::string>());
        co_return;
    });
    client_.event("on_channel_delete", [&](std::variant<Channel, Json> c) -> net::awaitable<void> {
        seen.push_back(std::holds_alternative<Channel>(c) ? "channel:" + std::to_string(std::get<Channel>(c).id) : "raw");
        co_return;
    });
    // One event fills both caches, since the guild payload brings channel 11 with it.
    dispatch("GUILD_CREATE", guild("10", "a", Json::array({channel("11", "general")})));
    dispatch("GUILD_DELETE", Json{{"id", "99"}});
    dispatch("GUILD_DELETE", Json{{"id", "10"}});
    EXPECT_TRUE(client_.guilds().empty());
    // A removed guild's channels stay cached.
    ASSERT_TRUE(client_.cached_channel(11));
    dispatch("CHANNEL_DELETE", Json{{"id", "11"}});
    EXPECT_FALSE(client_.cached_channel(11));
    // The first delete emptied the cache entry, so the same payload now arrives as raw data. In
    // full: 99 was never cached (raw:99), 10 was (guild), 11 was (channel:11), and 11 is now gone
    // (raw).
    dispatch("CHANNEL_DELETE", Json{{"id", "11"}});
    EXPECT_EQ(seen, (std::vector<std::string>{"raw:99", "guild", "channel:11", "raw"}));
}

TEST_F(ClientDispatch, MessagesCarryTheCachedChannelOnceKnown) {
    std::vector<bool> has_channel;
    client_.event("on_message", [&](Message m) -> net::awaitable<void> {
        has_channel.push_back(m.channel() != nullptr);
        co_return;
    });
    // Channel 55 is unknown here, so channel() is null; the message is still delivered. After
    // CHANNEL_CREATE the same payload yields a non-null pointer.
    dispatch("MESSAGE_CREATE", message("55"));
    dispatch("CHANNEL_CREATE", channel("55", "new"));
    dispatch("MESSAGE_CREATE", message("55"));
    EXPECT_EQ(has_channel, (std::vector<bool>{false, true}));
}

TEST_F(ClientDispatch, OtherEventsFireLowerCaseNamesWithRawData) {
    std::vector<std::string> seen;
    auto raw = [&](const char* tag) {
        // The returned handler outlives this call, so it copies the tag pointer, which refers to a
        // string literal, and keeps a reference to the test's own vector, not to anything local to
        // raw.
        return [&seen, tag](Json d) -> net::awaitable<void> {
            seen.push_back(std::string(tag) + ":" + d.dump());
            co_return;
        };
    };
    client_.event("on_typing_start", raw("typing"));
    client_.event("on_message_delete", raw("delete"));
    // Not every name is the event in lower case: GUILD_MEMBER_ADD fires on_member_join, and
    // MESSAGE_REACTION_ADD fires on_raw_reaction_add with event_type REACTION_ADD.
    client_.event("on_member_join", raw("join"));
    client_.event("on_resumed", [&]() -> net::awaitable<void> {
        seen.push_back("resumed");
        co_return;
    });
    client_.event("on_raw_reaction_add", [&](RawReactionActionEvent e) -> net::awaitable<void> {
        seen.push_back("reaction:" + e.event_type);
        co_return;
    });
    dispatch("TYPING_START", Json{{"a", 1}});
    dispatch("MESSAGE_DELETE", Json{{"id", "1"}});
    dispatch("GUILD_MEMBER_ADD", Json{{"u", 2}});
    // RESUMED is sent with null data, which a handler without parameters never sees.
    dispatch("RESUMED", nullptr);
    dispatch("MESSAGE_REACTION_ADD",
             Json{{"message_id", "1"}, {"channel_id", "2"}, {"user_id", "3"}, {"emoji", {{"name", "x"}}}});
    EXPECT_EQ(seen, (std::vector<std::string>{"typing:{\"a\":1}", "delete:{\"id\":\"1\"}", "join:{\"u\":2}", "resumed",
                                              "reaction:REACTION_ADD"}));
}

TEST_F(ClientDispatch, BadEventDataFailsBeforeAnyHandlerAndCachesStayUntouched) {
    client_.event("on_message", [&](Message) -> net::awaitable<void> {
        calls_.push_back("message");
        co_return;
    });
    Json bad = message("1");
    // The author lacks a username, so building the Message fails and the handler registered above
    // is not reached.
    bad["author"].erase("username");
    EXPECT_ANY_THROW(dispatch("MESSAGE_CREATE", bad));
    EXPECT_ANY_THROW(dispatch("GUILD_DELETE", Json::object()));
    EXPECT_ANY_THROW(dispatch("READY", Json{{"user", {{"id", "1"}, {"username", "me"}}}, {"guilds", {Json::object()}}}));
    // The READY payload had a valid user and a broken guild. The user is still unset, so the whole
    // payload has to be converted before any of it is stored.
    EXPECT_FALSE(client_.user());
    EXPECT_TRUE(calls_.empty());
}

TEST_F(ClientDispatch, DeleteEventsRefuseMalformedIdsAsModelsDo) {
    // Guild and channel share the id 12, so a row for either kind of delete has a cached entry
    // that it could wrongly remove.
    dispatch("GUILD_CREATE", guild("12", "g", Json::array({channel("12", "c")})));
    client_.event("on_guild_remove", [&](std::variant<Guild, Json>) -> net::awaitable<void> {
        calls_.push_back("guild");
        co_return;
    });
    client_.event("on_channel_delete", [&](std::variant<Channel, Json>) -> net::awaitable<void> {
        calls_.push_back("channel");
        co_return;
    });
    client_.event("on_raw_reaction_remove", [&](RawReactionActionEvent) -> net::awaitable<void> {
        calls_.push_back("reaction");
        co_return;
    });
    struct Row {
        const char* name;
        const char* event;
        Json data;
    };
    const Row rows[] = {
        // A lenient conversion would read these as 12 and drop the cached guild or channel.
        {"guild id with trailing letters", "GUILD_DELETE", Json{{"id", "12ab"}}},
        {"guild id with a blank", "GUILD_DELETE", Json{{"id", " 12"}}},
        {"negative guild id", "GUILD_DELETE", Json{{"id", -12}}},
        {"fractional channel id", "CHANNEL_DELETE", Json{{"id", 12.5}}},
        {"channel id as a list", "CHANNEL_DELETE", Json{{"id", Json::array({12})}}},
        {"empty channel id", "CHANNEL_DELETE", Json{{"id", ""}}},
        {"reaction removal with a signed message id", "MESSAGE_REACTION_REMOVE",
         Json{{"message_id", "+1"}, {"channel_id", "12"}, {"user_id", "3"}, {"emoji", {{"name", "x"}}}}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The type is checked, not just that something is thrown. Passing row.data copies it, so
        // dispatch can move from its own copy and leave the table alone.
        EXPECT_THROW(dispatch(row.event, row.data), std::invalid_argument);
    }
    // Handlers are registered for the three event kinds in the table, so an empty list proves that
    // refusal comes before delivery.
    EXPECT_TRUE(calls_.empty());
    EXPECT_EQ(client_.guilds().size(), 1u);
    EXPECT_NE(client_.cached_channel(12), nullptr);
}

TEST_F(ClientDispatch, ConveniencesFailBeforeStartWithoutARequest) {
    // start() was never called on this client. Both forms of id, a number and a text, get past
    // overload selection and end in the same kind of error.
    EXPECT_THROW(net::run(client_.fetch_user(1)), std::logic_error);
    EXPECT_THROW(net::run(client_.fetch_channel("5")), std::logic_error);
}

}  // namespace
}  // namespace corvane
