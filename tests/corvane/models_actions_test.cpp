/*
 * Calls the actions of the model classes (message, channel, webhook, guild, role, member) and
 * checks both the REST request each one makes and the record it hands back or updates. Models are
 * built from JSON with a shared HTTPClient, which sends to a local RecordingService that stores
 * the request and answers from its queue. A test therefore queues the reply first, runs the
 * action, then reads the recorded request. Since only_request expects exactly one, requests must
 * be cleared between actions within a test.
 */
#include "corvane/models/message.hpp"

#include <gtest/gtest.h>

#include <deque>
#include <map>

#include "corvane/errors.hpp"
#include "corvane/http.hpp"
#include "corvane/models/guild.hpp"
#include "corvane/models/webhook.hpp"
#include "net/async.hpp"
#include "sandbox/corvane/form_data.hpp"
#include "sandbox/http_server.hpp"

namespace corvane {
namespace {

using Json = nlohmann::ordered_json;

// Records every request and answers from a queue of canned replies (204 when it runs dry), so
// each test sees exactly which REST calls a model action made.
class RecordingService {
public:
    // The handler captures this and uses requests and replies, so the service must not be moved or
    // copied. The request is stored before a reply is chosen, so it is on record whatever the
    // answer.
    RecordingService()
        : server_([this](sandbox::Request r) -> net::awaitable<sandbox::Response> {
              requests.push_back(r);
              if (replies.empty()) co_return sandbox::empty_response(204);
              // Moved out before pop_front, which destroys the element that front refers to.
              auto reply = std::move(replies.front());
              replies.pop_front();
              co_return reply;
          }) {
        // Started in the constructor body, when all members exist; url() is read only after that.
        server_.start();
    }
    ~RecordingService() { server_.stop(); }

    void reply_json(const Json& body, int status = 200) {
        replies.push_back(sandbox::json_response(status, body.dump()));
    }
    std::string url() const { return server_.base_url() + "/v1"; }

    std::vector<sandbox::Request> requests;
    std::deque<sandbox::Response> replies;

private:
    // Declared last, so it is built after the list and queue its handler uses and destroyed before
    // them.
    sandbox::HttpServer server_;
};

Json message_json(std::string id, bool with_guild = true) {
    // Ids are text, as the service sends them. The one reaction has a custom emoji, which is where
    // "party:55" in the expected paths comes from. There is no content member, so a message built
    // from this has empty content.
    Json m = {{"id", std::move(id)},
              {"channel_id", "20"},
              {"author", {{"id", "1"}, {"username", "author"}}},
              {"timestamp", "2024-05-01T10:00:00+00:00"},
              {"reactions", Json::array({{{"emoji", {{"name", "party"}, {"id", "55"}}}, {"count", 1}}})}};
    if (with_guild) m["guild_id"] = "30";
    return m;
}

// An empty body becomes a null Json, because parsing an empty string would throw.
Json body_of(const sandbox::Request& r) { return r.body.empty() ? Json() : Json::parse(r.body); }

class ModelActions : public ::testing::Test {
protected:
    RecordingService service;
    // Must follow service, whose URL it reads. It is a shared_ptr because the models take it as
    // such, and tests compare a result's _http with it to see that the same client was passed on.
    std::shared_ptr<HTTPClient> http = std::make_shared<HTTPClient>("model-test-token", true, service.url());

    template <class T>
    T run(net::awaitable<T> op) {
        return net::run(std::move(op));
    }
    const sandbox::Request& only_request() {
        // A wrong count is reported but does not stop the test; with no request at all, at(0)
        // throws instead of reading past the end. The reference is valid only until requests is
        // cleared or grows.
        EXPECT_EQ(service.requests.size(), 1u);
        return service.requests.at(0);
    }
};

TEST_F(ModelActions, MessageActionsHitTheirRoutes) {
    const auto m = Message::from_data(message_json("40"), http);
    struct Row {
        const char* name;
        std::function<net::awaitable<void>()> call;
        const char* method;
        const char* path;
    };
    // Nothing is queued, so each action gets a 204. The thumbs-up goes into the path as its
    // percent-encoded UTF-8 bytes, a custom emoji as name:id. Without a user the path ends in @me;
    // with one, given as an object, text or number, it ends in the id.
    const Row rows[] = {
        {"delete", [&] { return m.delete_(); }, "DELETE", "/v1/channels/20/messages/40"},
        {"add unicode reaction", [&] { return m.add_reaction("👍"); }, "PUT",
         "/v1/channels/20/messages/40/reactions/%F0%9F%91%8D/@me"},
        {"add custom reaction", [&] { return m.add_reaction(m.reactions[0].emoji); }, "PUT",
         "/v1/channels/20/messages/40/reactions/party:55/@me"},
        {"remove own reaction", [&] { return m.remove_reaction("x"); }, "DELETE",
         "/v1/channels/20/messages/40/reactions/x/@me"},
        {"remove a user's reaction", [&] { return m.remove_reaction("x", m.author); }, "DELETE",
         "/v1/channels/20/messages/40/reactions/x/1"},
        {"remove by id text", [&] { return m.remove_reaction("x", "77"); }, "DELETE",
         "/v1/channels/20/messages/40/reactions/x/77"},
        {"clear all", [&] { return m.clear_reactions(); }, "DELETE",
         "/v1/channels/20/messages/40/reactions"},
        {"clear one emoji", [&] { return m.clear_reaction("x"); }, "DELETE",
         "/v1/channels/20/messages/40/reactions/x"},
        {"reaction remove", [&] { return m.reactions[0].remove(9); }, "DELETE",
         "/v1/channels/20/messages/40/reactions/party:55/9"},
        {"reaction clear", [&] { return m.reactions[0].clear(); }, "DELETE",
         "/v1/channels/20/messages/40/reactions/party:55"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        service.requests.clear();
        // The awaitable is created here and not with the table, so each row's request falls in its
        // own turn, after the clear.
        run(row.call());
        const auto& r = only_request();
        EXPECT_EQ(r.method, row.method);
        EXPECT_EQ(r.path, row.path);
    }
}

TEST_F(ModelActions, ReplyReferencesTheMessageAsText) {
    struct Row {
        const char* name;
        bool with_guild;
        Json reference;
    };
    const Row rows[] = {
        {"in a guild", true, {{"message_id", "40"}, {"channel_id", "20"}, {"guild_id", "30"}}},
        {"without guild", false, {{"message_id", "40"}, {"channel_id", "20"}}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        service.requests.clear();
        const auto m = Message::from_data(message_json("40", row.with_guild), http);
        // The reply has a guild in both rows, so the missing guild_id in the second row's
        // reference can only come from the original message.
        service.reply_json(message_json("41"));
        const auto sent = run(m.reply({.content = "re"}));
        const auto& r = only_request();
        EXPECT_EQ(r.method, "POST");
        EXPECT_EQ(r.path, "/v1/channels/20/messages");
        // Json is ordered_json, whose objects are equal only if their members come in the same
        // order. This comparison, and others like it below, therefore fix the order of the members
        // sent as well as their values.
        EXPECT_EQ(body_of(r), (Json{{"content", "re"}, {"message_reference", row.reference}}));
        EXPECT_EQ(sent.id, 41u);
        EXPECT_EQ(sent._http, http);
        // The reply names a channel id but carries no channel object, so there is nothing to point
        // to.
        EXPECT_EQ(sent.channel(), nullptr);
        // The reaction must point back at sent itself. A pointer left at a temporary that the
        // message was moved from would dangle.
        EXPECT_EQ(sent.reactions[0].message(), &sent);
    }
}

TEST_F(ModelActions, EmbedArgumentsAreNormalised) {
    const auto m = Message::from_data(message_json("40"), http);
    const Embed single{.title = "one"};
    const Embed other{.title = "two"};
    const Json raw = {{"description", "raw"}};
    struct Row {
        const char* name;
        MessageSendArgs args;
        Json embeds;
    };
    // When both embed and embeds are given, the single one wins and the list is dropped, not
    // merged. Raw objects pass through unchanged, and a mixed list keeps its order. The null in
    // the last row means that the body must have no embeds member at all.
    const Row rows[] = {
        {"embed replaces embeds", {.embed = single, .embeds = std::vector<EmbedArg>{other}},
         Json::array({single.to_dict()})},
        {"raw embed object", {.embed = raw}, Json::array({raw})},
        {"mixed list", {.embeds = std::vector<EmbedArg>{other, raw}},
         Json::array({other.to_dict(), raw})},
        {"no embeds at all", {.content = "plain"}, nullptr},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        service.requests.clear();
        service.reply_json(message_json("41"));
        (void)run(m.send(row.args));
        const Json body = body_of(only_request());
        if (row.embeds.is_null())
            EXPECT_FALSE(body.contains("embeds")) << body.dump();
        else
            EXPECT_EQ(body["embeds"], row.embeds);
    }
}

TEST_F(ModelActions, ASingleFileWinsOverTheList) {
    const auto m = Message::from_data(message_json("40"), http);
    service.reply_json(message_json("41"));
    (void)run(m.send_to_channel("99", {.content = "hi",
                                       .file = File(Bytes("single"), "one.txt"),
                                       .files = std::vector<File>{File(Bytes("x"), "ignored.txt")}}));
    const auto& r = only_request();
    // The id passed to the call decides the channel; the message's own channel is 20.
    EXPECT_EQ(r.path, "/v1/channels/99/messages");
    const auto parts = sandbox::corvane::parse_form_data(r.headers.get("Content-Type").value_or(""), r.body);
    // ASSERT, because parts[0] and parts[1] are read next. One file gives two parts: the JSON
    // payload, then the file. Attachment id 0 in the payload matches the part named files[0].
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_EQ(parts[0].name, "payload_json");
    EXPECT_EQ(Json::parse(parts[0].data)["attachments"],
              Json::parse(R"([{"id": 0, "filename": "one.txt"}])"));
    EXPECT_EQ(parts[1].name, "files[0]");
    EXPECT_EQ(parts[1].filename, "one.txt");
    EXPECT_EQ(parts[1].data, "single");
}

TEST_F(ModelActions, ChannelSendAndFetch) {
    const auto c = Channel::from_data({{"id", "20"}, {"type", 0}}, http);
    const Embed single{.title = "one"};
    service.reply_json(message_json("41"));
    const auto sent = run(c.send({.content = "x", .embed = single, .embeds = {Embed{.title = "two"}},
                                  .files = std::vector<File>{}}));
    // An empty file list is still a JSON body, without an attachments member.
    EXPECT_EQ(body_of(only_request()), (Json{{"content", "x"}, {"embeds", Json::array({single.to_dict()})}}));
    EXPECT_EQ(sent._http, http);

    service.requests.clear();
    service.reply_json(message_json("42"));
    // The id may be given as text; the fetched record holds it as the number 42.
    const auto fetched = run(c.fetch_message("42"));
    EXPECT_EQ(only_request().method, "GET");
    EXPECT_EQ(only_request().path, "/v1/channels/20/messages/42");
    EXPECT_EQ(fetched.id, 42u);
}

TEST_F(ModelActions, EditReturnsANewMessage) {
    const auto m = Message::from_data(message_json("40"), http);
    auto edited_json = message_json("40");
    edited_json["content"] = "new";
    service.reply_json(edited_json);
    // Embeds may be passed as raw JSON. The returned message is built from the service's reply,
    // while m keeps its empty content.
    const auto edited = run(m.edit("new", Json::array({{{"title", "t"}}})));
    EXPECT_EQ(only_request().method, "PATCH");
    EXPECT_EQ(body_of(only_request()), Json::parse(R"({"content": "new", "embeds": [{"title": "t"}]})"));
    EXPECT_EQ(edited.content, "new");
    EXPECT_EQ(m.content, "");
}

TEST_F(ModelActions, WebhookSendEditDelete) {
    const auto w = Webhook::from_data(Json::parse(R"({"id": "5", "guild_id": "30", "channel_id": "20",
        "user": {"id": "1", "username": "bot"}, "name": "Hook", "token": "hook-token"})"), http);

    service.reply_json(message_json("41"));
    // wait adds ?wait=true to the target and the reply is returned as a message. target includes
    // the query string, which path leaves out.
    const auto waited = run(w.send({.content = "hi", .username = "Ann (via X)", .wait = true}));
    ASSERT_TRUE(waited);
    EXPECT_EQ(waited->id, 41u);
    EXPECT_EQ(only_request().target, "/v1/webhooks/5/hook-token?wait=true");
    EXPECT_EQ(body_of(only_request()), (Json{{"content", "hi"}, {"username", "Ann (via X)"}}));

    service.requests.clear();
    // Without wait there is no query and no message comes back; the empty queue answers 204.
    EXPECT_FALSE(run(w.send({.content = "only"})));
    EXPECT_EQ(only_request().target, "/v1/webhooks/5/hook-token");
    EXPECT_EQ(body_of(only_request()), (Json{{"content", "only"}}));

    service.requests.clear();
    service.reply_json(Json::parse(R"({"id": "5", "guild_id": "30", "channel_id": "21",
        "user": {"id": "1", "username": "bot"}, "name": "Renamed", "token": "hook-token"})"));
    // The nullopt argument adds nothing to the body. The channel id goes out as the number 21 and
    // comes back as text. Edit and delete use the path without the token, unlike send.
    const auto moved = run(w.edit("Renamed", std::nullopt, 21));
    EXPECT_EQ(only_request().method, "PATCH");
    EXPECT_EQ(only_request().path, "/v1/webhooks/5");
    EXPECT_EQ(body_of(only_request()), (Json{{"name", "Renamed"}, {"channel_id", 21}}));
    EXPECT_EQ(moved.name, "Renamed");
    EXPECT_EQ(moved.channel_id, 21u);
    EXPECT_EQ(w.name, "Hook");

    service.requests.clear();
    run(w.delete_("cleanup"));
    EXPECT_EQ(only_request().method, "DELETE");
    EXPECT_EQ(only_request().path, "/v1/webhooks/5");
    EXPECT_EQ(only_request().headers.get("X-Audit-Log-Reason"), "cleanup");
}

TEST_F(ModelActions, GuildLookupsBindResultsToTheGuild) {
    const auto g = Guild::from_data({{"id", "30"}}, http);
    service.reply_json(Json::parse(R"([{"id": "30", "name": "@everyone"}, {"id": "31", "position": 1}])"));
    const auto roles = run(g.fetch_roles());
    EXPECT_EQ(only_request().path, "/v1/guilds/30/roles");
    ASSERT_EQ(roles.size(), 2u);
    // A role counts as the default one when its id equals the guild's, here 30.
    EXPECT_TRUE(roles[0].is_default());
    EXPECT_FALSE(roles[1].is_default());
    // The role data has no guild_id, so it must have been filled in from the guild that fetched
    // it.
    EXPECT_EQ(roles[1].guild_id, 30u);
    EXPECT_EQ(roles[1]._http, http);

    service.requests.clear();
    service.reply_json(Json::parse(R"([{"id": "7", "name": "wave"}])"));
    const auto emojis = run(g.fetch_emojis());
    EXPECT_EQ(emojis.at(0).guild_id, 30u);

    service.requests.clear();
    service.reply_json(Json::parse(R"({"id": "32", "name": "new", "permissions": "8"})"));
    // Fields not given are sent with their defaults, and the number 8 for permissions is sent as
    // the text "8".
    const auto created = run(g.create_role({.name = "new", .permissions = 8}));
    EXPECT_EQ(body_of(only_request()),
              Json::parse(R"({"color": 0, "hoist": false, "mentionable": false, "name": "new", "permissions": "8"})"));
    EXPECT_EQ(created.guild_id, 30u);

    service.requests.clear();
    service.reply_json(Json::parse(R"([{"user": {"id": "1", "username": "a"}}])"));
    const auto members = run(g.fetch_members({.limit = 5, .after = 100}));
    EXPECT_EQ(only_request().target, "/v1/guilds/30/members?limit=5&after=100");
    EXPECT_EQ(members.at(0).user.id, 1u);

    service.requests.clear();
    // The reason stays out of the body, which holds only the number of seconds.
    run(g.ban(1, {.delete_message_seconds = 3600, .reason = "spam"}));
    EXPECT_EQ(only_request().path, "/v1/guilds/30/bans/1");
    EXPECT_EQ(body_of(only_request()), (Json{{"delete_message_seconds", 3600}}));
}

TEST_F(ModelActions, RoleEditLeavesTheOriginalAlone) {
    const auto role = Role::from_data({{"id", "31"}, {"name", "old"}}, http, 30);
    service.reply_json(Json::parse(R"({"id": "31", "name": "new", "color": 5})"));
    // Sends just the fields given, where create_role also sends defaults. The reply lacks a guild
    // id, so the edited role takes 30 from the original.
    const auto edited = run(role.edit({.name = "new", .color = 5}));
    EXPECT_EQ(only_request().method, "PATCH");
    EXPECT_EQ(only_request().path, "/v1/guilds/30/roles/31");
    EXPECT_EQ(body_of(only_request()), (Json{{"name", "new"}, {"color", 5}}));
    EXPECT_EQ(edited.name, "new");
    EXPECT_EQ(edited.guild_id, 30u);
    EXPECT_EQ(role.name, "old");

    service.requests.clear();
    run(role.delete_());
    EXPECT_EQ(only_request().path, "/v1/guilds/30/roles/31");
}

TEST_F(ModelActions, MemberRoleChangesUpdateTheRecordOnlyAfterSuccess) {
    auto m = GuildMember::from_data(Json::parse(R"({"user": {"id": "8", "username": "m"}, "roles": ["1", "2"]})"), http);
    // The member already has role 2: the request is still sent, but the list must not gain a
    // duplicate.
    run(m.add_role(2, {.guild_id = 30}));
    EXPECT_EQ(only_request().method, "PUT");
    EXPECT_EQ(only_request().path, "/v1/guilds/30/members/8/roles/2");
    EXPECT_EQ(m.roles, (std::vector<std::uint64_t>{1, 2}));

    service.requests.clear();
    run(m.add_role(3, {.guild_id = 30, .reason = "promoted"}));
    EXPECT_EQ(only_request().headers.get("X-Audit-Log-Reason"), "promoted");
    EXPECT_EQ(m.roles, (std::vector<std::uint64_t>{1, 2, 3}));

    service.requests.clear();
    // Removing a role the member lacks also sends the request and leaves the list as it was.
    run(m.remove_role(9, {.guild_id = 30}));
    EXPECT_EQ(only_request().method, "DELETE");
    EXPECT_EQ(m.roles, (std::vector<std::uint64_t>{1, 2, 3}));
    // requests is not cleared before this call, so it now holds two entries and only_request would
    // report a failure here.
    run(m.remove_role(2, {.guild_id = 30}));
    EXPECT_EQ(m.roles, (std::vector<std::uint64_t>{1, 3}));

    service.reply_json(Json::parse(R"({"code": "MISSING_PERMISSIONS", "message": "Missing permissions"})"), 403);
    EXPECT_THROW(run(m.add_role(4, {.guild_id = 30})), Forbidden);
    // Role 4 must be missing: the list changes after the service accepts, so a 403 leaves it
    // untouched.
    EXPECT_EQ(m.roles, (std::vector<std::uint64_t>{1, 3}));
}

TEST_F(ModelActions, MemberEditAndTimeoutTakeOverTheReply) {
    auto m = GuildMember::from_data(Json::parse(R"({"user": {"id": "8", "username": "m"},
        "nick": "old", "roles": ["1"], "communication_disabled_until": "2030-01-01T00:00:00Z"})"), http);
    // The record follows the reply, not the arguments. The nick that was asked for is not echoed
    // and so not taken over, and role ids are read both as text and as numbers.
    service.reply_json(Json::parse(R"({"roles": ["5", 6], "mute": true})"));
    const auto after = run(m.edit({.guild_id = 30, .nick = "ignored-by-service", .mute = true}));
    EXPECT_EQ(only_request().path, "/v1/guilds/30/members/8");
    EXPECT_EQ(m.nick, "old");  // the reply had no nick
    EXPECT_EQ(m.roles, (std::vector<std::uint64_t>{5, 6}));
    EXPECT_TRUE(m.mute);
    // edit changes m in place and also returns an equal record.
    EXPECT_EQ(after, m);

    service.requests.clear();
    service.reply_json(Json::parse(R"({"user": {"id": "8", "username": "m"}})"));
    (void)run(m.timeout({.guild_id = 30}));
    EXPECT_EQ(body_of(only_request()), (Json{{"communication_disabled_until", nullptr}}));
    EXPECT_FALSE(m.communication_disabled_until);

    service.requests.clear();
    service.reply_json(Json::parse(R"({"communication_disabled_until": "2031-01-01T00:00:00Z"})"));
    (void)run(m.timeout({.guild_id = 30, .until = "2031-01-01T00:00:00Z"}));
    EXPECT_EQ(m.communication_disabled_until, "2031-01-01T00:00:00Z");
}

TEST_F(ModelActions, RestErrorsPropagateUnchanged) {
    const auto m = Message::from_data(message_json("40"), http);
    service.reply_json(Json::parse(R"({"code": "UNKNOWN_MESSAGE", "message": "Unknown Message"})"), 404);
    try {
        // delete_ returns nothing, so the exception is the only sign of failure. It carries the
        // status, code and message of the service's reply.
        run(m.delete_());
        FAIL() << "expected NotFound";
    } catch (const NotFound& e) {
        EXPECT_STREQ(e.what(), "404 UNKNOWN_MESSAGE: Unknown Message");
    }
}

}  // namespace
}  // namespace corvane
