#include "src/corvane_bot/writer.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "net/clock.hpp"
#include "support/scratch_dir.hpp"
#include "support/stand_ins.hpp"
#include "src/ui/console.hpp"

namespace {

using gravlin::CorvaneWriter;
using net::awaitable;
using Json = nlohmann::ordered_json;
using namespace testing_support;

// The writer is a local of each test, not a member, since token and community id vary. It is thus
// destroyed before the console and the service it uses.
class WriterTest : public ::testing::Test {
protected:
    // The writer is returned as a temporary built directly in the caller's variable, so it needs
    // no copy or move. It is not started yet.
    CorvaneWriter writer(std::string token = CORVANE_TOKEN, std::string community = COMMUNITY_ID) {
        return CorvaneWriter(std::move(token), std::move(community), console_);
    }

    // Bodies of the requests of one route, parsed.
    std::vector<Json> bodies(const std::string& method, const std::string& route) {
        std::vector<Json> out;
        // Json::parse throws on empty text, so a request without a body becomes a null Json. That
        // keeps one entry per request, in the order sent, and the indexes used by the tests stay
        // right.
        for (const auto& r : services_.corvane().requests().matching(method, route))
            out.push_back(r.body.empty() ? Json() : Json::parse(r.body));
        return out;
    }

    StandIns services_;
    std::istringstream in_;
    std::ostringstream out_;
    gravlin::ui::Console console_{in_, out_};
};

TEST_F(WriterTest, StartsOnceValidatesAndClosesThenStartsANewBot) {
    CorvaneWriter w = writer();
    EXPECT_EQ(w.client(), nullptr);
    auto body = [&]() -> awaitable<void> {
        co_await w.start();
        EXPECT_TRUE(w.is_ready());
        // The raw pointer serves only for the identity check after the second start; it must not
        // be used once close() has run.
        const corvane::Bot* first = w.bot.get();
        co_await w.start();
        EXPECT_EQ(w.bot.get(), first) << "a second start while the bot runs makes no new bot";

        auto v = co_await w.validate();
        EXPECT_TRUE(v.token);
        EXPECT_EQ(v.bot_name, "writer-bot");
        EXPECT_TRUE(v.community);
        EXPECT_EQ(v.community_name, "Target Community");

        co_await w.close();
        EXPECT_FALSE(w.is_ready());
        co_await w.start();
        // Comparing with `first` would prove nothing here, because a new bot may be placed at the
        // address of a freed one.
        EXPECT_NE(w.bot.get(), nullptr);
        EXPECT_TRUE(w.is_ready());
        co_await w.close();
    };
    net::run(body());
}

TEST_F(WriterTest, ARefusedTokenDegradesAfterTheReadinessWaitAndValidatesFalse) {
    // Both the readiness wait and the measurement below go by net::Clock, so speeding it up
    // shortens the real waiting time without changing the limit being compared.
    net::ScopedClockSpeed fast(50.0);
    CorvaneWriter w = writer("refused-token");
    auto body = [&]() -> awaitable<void> {
        const auto started = net::Clock::now();
        co_await w.start();
        // start() returns normally even though the token is refused; the failure shows only in
        // is_ready() and validate(). Only the lower bound is checked, as a slow machine may take
        // longer.
        EXPECT_GE(net::Clock::now() - started, gravlin::WRITER_READY_TIMEOUT);
        EXPECT_FALSE(w.is_ready());
        auto v = co_await w.validate();
        EXPECT_FALSE(v.token);
        EXPECT_FALSE(v.community);
        EXPECT_EQ(v.bot_name, std::nullopt);
        co_await w.close();
    };
    net::run(body());
}

TEST_F(WriterTest, AForeignCommunityValidatesTheTokenOnly) {
    // The id is well formed, so the constructor accepts it, and only validate() can tell that the
    // community is not available to the bot.
    CorvaneWriter w = writer(CORVANE_TOKEN, "1200000000000000002");
    auto body = [&]() -> awaitable<void> {
        // validate() is called without start(), and close() is still needed afterwards.
        auto v = co_await w.validate();
        EXPECT_TRUE(v.token);
        EXPECT_FALSE(v.community);
        EXPECT_EQ(v.community_name, std::nullopt);
        co_await w.close();
    };
    net::run(body());
}

TEST_F(WriterTest, RestUseBeforeStartFailsAtOnce) {
    CorvaneWriter w = writer();
    // The call and its run both stand inside the assertion, so the logic_error is seen whether it
    // is thrown by the call itself or when the coroutine runs.
    EXPECT_THROW(net::run(w.create_channel("x")), std::logic_error);
    EXPECT_THROW(net::run(w.get_channels()), std::logic_error);
    EXPECT_TRUE(services_.corvane().requests().entries().empty());
}

TEST_F(WriterTest, ACommunityIdThatIsNotDecimalIsRefused) {
    // The id becomes part of paths such as /guilds/{guild_id}, where a slash would address another
    // route. "12a" and " 1" are values that a lenient number parser would accept as 12 and 1.
    for (const char* id : {"", "12a", "../1", "1/2", " 1"}) {
        SCOPED_TRACE(id);
        EXPECT_THROW(writer(CORVANE_TOKEN, id), std::invalid_argument);
    }
}

TEST_F(WriterTest, ChannelBodies) {
    CorvaneWriter w = writer();
    std::string category, plain, nested;
    auto body = [&]() -> awaitable<void> {
        co_await w.start();
        // The empty topic must count as no topic, which the body of this first creation proves
        // below.
        category = co_await w.create_channel("Cat", "", 4);
        plain = co_await w.create_channel("plain");
        nested = co_await w.create_channel("nested", "About", 0, category);
        EXPECT_TRUE(co_await w.move_channel(plain, category));
        // nullopt takes the channel out of its category. `nested` was created inside one, so the
        // null parent found at the end can only come from this move.
        EXPECT_TRUE(co_await w.move_channel(nested, std::nullopt));
        Json listed = co_await w.get_channels();
        // The default target starts without channels, so the listing holds just the three made
        // here.
        EXPECT_EQ(listed.size(), 3u);
        co_await w.close();
    };
    net::run(body());

    auto created = bodies("POST", "/guilds/{guild_id}/channels");
    ASSERT_EQ(created.size(), 3u);
    // A topic only when there is one, a parent only when given.
    EXPECT_EQ(created[0]["type"], 4);
    EXPECT_FALSE(created[0].contains("topic"));
    EXPECT_FALSE(created[0].contains("parent_id"));
    EXPECT_EQ(created[1]["type"], 0);
    EXPECT_FALSE(created[1].contains("topic"));
    EXPECT_EQ(created[2]["topic"], "About");
    EXPECT_EQ(created[2]["parent_id"], category);
    auto moved = bodies("PATCH", "/channels/{channel_id}");
    ASSERT_EQ(moved.size(), 2u);
    EXPECT_EQ(moved[0], (Json{{"parent_id", category}}));
    EXPECT_EQ(moved[1], Json::parse(R"({"parent_id": null})"));
    EXPECT_TRUE(services_.corvane().channel(nested)->at("parent_id").is_null());
}

// The writer prints nothing of a failed write: the outcome carries the service's reason, and
// what the operator reads of it is the engine's to print (engine_assets_test).
TEST_F(WriterTest, AssetFailuresComeBackWithTheServicesReasonAndPrintNothing) {
    CorvaneWriter w = writer();
    auto body = [&]() -> awaitable<void> {
        co_await w.start();
        gravlin::Written<gravlin::CreatedRole> role;
        role = co_await w.create_role("Mods", 255, true, false);
        EXPECT_TRUE(role);
        EXPECT_FALSE(role.value().id.empty());
        EXPECT_EQ(role.value().permissions_left_out, 0u);
        // Set only after "Mods" was created, so the refusal falls on "Admins" and the first
        // recorded body is that of the successful role.
        services_.corvane().faults().fail({1, "POST", "/guilds/{guild_id}/roles"}, 403);
        gravlin::Written<gravlin::CreatedRole> failed;
        failed = co_await w.create_role("Admins", 0, false, false);
        EXPECT_FALSE(failed);
        // The reason is put together as status, error code and message: "403", "INJECTED_FAILURE",
        // "Injected failure".
        EXPECT_EQ(failed.reason(), "403 INJECTED_FAILURE: Injected failure");
        EXPECT_THROW((void)failed.value(), std::logic_error) << "a failed write has no value to mistake for one";
        services_.corvane().faults().fail({1, "POST", "/guilds/{guild_id}/emojis"}, 400);
        gravlin::Written<std::string> emoji;
        emoji = co_await w.create_emoji("bad", "\x89PNG");
        EXPECT_FALSE(emoji);
        EXPECT_TRUE(emoji.reason().starts_with("400 ")) << emoji.reason();
        co_await w.close();
    };
    net::run(body());
    EXPECT_EQ(out_.str(), "");
    // No permissions unless the caller gives them.
    EXPECT_EQ(nlohmann::json(bodies("POST", "/guilds/{guild_id}/roles")[0]),
              nlohmann::json::parse(R"({"name": "Mods", "color": 255, "hoist": true, "mentionable": false})"));
}

TEST_F(WriterTest, MetadataBodies) {
    CorvaneWriter w = writer();
    // The length is given because the data contains zero bytes: without it the string would stop
    // at the first one and hold 7 bytes instead of 10.
    const std::string gif("GIF87a\x01\x00\x01\x00", 10);
    auto body = [&]() -> awaitable<void> {
        co_await w.start();
        co_await w.update_guild_metadata("Renamed");
        co_await w.update_guild_metadata(std::nullopt, gif, gif);
        // A call without arguments still sends its request, which is why three are counted below.
        co_await w.update_guild_metadata();
        co_await w.close();
    };
    net::run(body());
    auto sent = bodies("PATCH", "/guilds/{guild_id}");
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0], Json::parse(R"({"name": "Renamed"})"));
    // The banner is told apart as a GIF here; the icon's encoder knows only PNG and JPEG.
    EXPECT_TRUE(sent[1]["banner"].get<std::string>().starts_with("data:image/gif;base64,R0lGODdh")) << sent[1];
    EXPECT_TRUE(sent[1]["icon"].get<std::string>().starts_with("data:image/png;base64,")) << sent[1];
    EXPECT_TRUE(sent[2].is_null() || sent[2].empty()) << sent[2];
    // The two later updates carried no name, so the name from the first one must still be there.
    EXPECT_EQ(services_.corvane().guild(COMMUNITY_ID)->at("name"), "Renamed");
}

}  // namespace

namespace {

// The webhook cache outlives the writer's bots: a webhook obtained through the first bot's REST
// client keeps posting after that bot was closed and replaced by the next start.
TEST_F(WriterTest, ACachedWebhookKeepsPostingAcrossCloseAndStart) {
    CorvaneWriter w = writer();
    std::string channel;
    auto body = [&]() -> awaitable<void> {
        co_await w.start();
        channel = co_await w.create_channel("hooks");
        Json created;
        created = co_await w.client()->create_webhook(channel, "Quillet-Migrator");
        // The cached webhook takes the REST client of the bot running now and does not look it up
        // in the writer again.
        w._webhooks.insert_or_assign(channel, corvane::Webhook::from_data(created, w.bot->_http));
        const corvane::Webhook::SendArgs before{.content = "before", .username = "Ada", .wait = true};
        co_await w._webhooks.at(channel).send(before);
        co_await w.close();

        co_await w.start();
        const corvane::Webhook::SendArgs after{.content = "after", .username = "Ada", .wait = true};
        // w.bot is a different bot by now, but the cached entry still posts through the client
        // taken before close(). If closing had ended that client for good, "after" would be absent
        // from the messages.
        co_await w._webhooks.at(channel).send(after);
        co_await w.close();
    };
    net::run(body());
    std::vector<std::string> contents;
    for (const auto& m : services_.corvane().messages(channel)) contents.push_back(m["content"].get<std::string>());
    EXPECT_EQ(contents, (std::vector<std::string>{"before", "after"}));
}

}  // namespace
