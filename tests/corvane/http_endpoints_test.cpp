/*
 * Checks the HTTP client call by call against a scripted server: which method, path, query, JSON
 * body and audit reason each operation puts on the wire. A table holds one call per row together
 * with the request it must produce, and a single test runs the rows in order through one shared
 * client and compares the last request the server saw. A second test covers the other direction,
 * scripting replies and reading what the calls return. Bodies are compared as text, so key order
 * and the choice between number and string ids matter.
 */
#include "corvane/http.hpp"

#include <gtest/gtest.h>

#include "corvane/support/scripted_rest.hpp"

namespace corvane {
namespace {

using net::awaitable;
using std::nullopt;

// One row of the table: a call and the request it must cause. An operation with optional arguments
// often has several rows, because leaving an argument out, passing zero and passing an empty value
// can each give a different request.
struct EndpointCase {
    const char* name;
    // A plain function pointer, which the lambdas convert to only as long as they capture nothing.
    // That also keeps the coroutines sound: with no captures they need no closure object after the
    // call returns, just the client reference, which outlives the run.
    awaitable<void> (*call)(HTTPClient&);
    const char* method;
    // Compared after escaping, so an emoji in a path has to be written here as its percent-encoded
    // UTF-8 bytes.
    const char* target;  // path and query as the server saw them
    // Null and "{}" are different expectations: modify_guild with nothing set still sends an empty
    // object with a content type, while a ban without windows sends no body at all.
    const char* body;    // compact JSON; nullptr: no body and no content type
    // Expected audit log reason. Rows that leave it out get null, which demands that the header is
    // absent rather than ignoring it.
    const char* reason = nullptr;
};

// A minimal WebP header: "RIFF", four size bytes, "WEBP", then one more byte, 4 + 4 + 4 + 1 = 13.
// The last byte matters, since the same data cut to 12 bytes is labelled png by the client. The
// tests use both lengths to pin that limit.
const std::string WEBP13 = std::string("RIFF\x01\x02\x03\x04WEBPx", 13);

// Stands in for an emoji object. It is unrelated to the client's own types, so delete_reaction has
// to accept it for its id and name members alone, both of them optional.
struct Blob {
    std::optional<std::uint64_t> id = 5;
    std::optional<std::string> name = "blob";
};

// Each call is one operation with the arguments that make the row's point; optional
// arguments are spelled out so that the row shows which ones are set. Braced temporaries are
// built in their own statement: g++ 12 mishandles them inside a co_await expression.
const EndpointCase CASES[] = {
    // Users and gateway
    {"get_gateway", [](HTTPClient& h) -> awaitable<void> { co_await h.get_gateway(); }, "GET", "/v1/gateway/bot", nullptr},
    {"get_gateway_bot", [](HTTPClient& h) -> awaitable<void> { co_await h.get_gateway_bot(); }, "GET", "/v1/gateway/bot",
     nullptr},
    {"get_current_user", [](HTTPClient& h) -> awaitable<void> { co_await h.get_current_user(); }, "GET", "/v1/users/@me",
     nullptr},
    {"get_user", [](HTTPClient& h) -> awaitable<void> { co_await h.get_user(5); }, "GET", "/v1/users/5", nullptr},
    {"get_user_profile with guild",
     [](HTTPClient& h) -> awaitable<void> { co_await h.get_user_profile(5, 7); }, "GET", "/v1/users/5/profile?guild_id=7",
     nullptr},
    {"get_user_profile with guild 0", [](HTTPClient& h) -> awaitable<void> { co_await h.get_user_profile(5, 0); }, "GET",
     "/v1/users/5/profile", nullptr},
    {"get_current_user_guilds", [](HTTPClient& h) -> awaitable<void> { co_await h.get_current_user_guilds(); }, "GET",
     "/v1/users/@me/guilds", nullptr},
    {"modify_current_user",
     [](HTTPClient& h) -> awaitable<void> { co_await h.modify_current_user("bot", "GIF89a", nullopt); }, "PATCH",
     "/v1/users/@me", R"({"username":"bot","avatar":"data:image/gif;base64,R0lGODlh"})"},

    // Channels and messages
    {"get_channel by text id", [](HTTPClient& h) -> awaitable<void> { co_await h.get_channel("123"); }, "GET",
     "/v1/channels/123", nullptr},
    {"send_message with empty files is JSON",
     [](HTTPClient& h) -> awaitable<void> {
         // The file list is given but empty, which must not switch the request to a multipart
         // form: the body stays JSON and has no attachments key. The empty embeds array, in
         // contrast, is sent as [].
         Json ref = {{"message_id", "9"}};
         std::vector<AttachmentRecord> no_files;
         co_await h.send_message(1, "hi", Json::array(), no_files, ref);
     },
     "POST", "/v1/channels/1/messages", R"({"content":"hi","embeds":[],"message_reference":{"message_id":"9"}})"},
    {"get_message", [](HTTPClient& h) -> awaitable<void> { co_await h.get_message(1, 2); }, "GET",
     "/v1/channels/1/messages/2", nullptr},
    {"get_messages defaults", [](HTTPClient& h) -> awaitable<void> { co_await h.get_messages(1); }, "GET",
     "/v1/channels/1/messages?limit=50", nullptr},
    {"get_messages with zero and empty bounds",
     [](HTTPClient& h) -> awaitable<void> { co_await h.get_messages(1, 10, Snowflake(0), Snowflake("")); }, "GET",
     "/v1/channels/1/messages?limit=10", nullptr},
    {"get_messages with bounds",
     [](HTTPClient& h) -> awaitable<void> { co_await h.get_messages(1, 100, Snowflake("5"), Snowflake(6)); }, "GET",
     "/v1/channels/1/messages?limit=100&before=5&after=6", nullptr},
    {"edit_message", [](HTTPClient& h) -> awaitable<void> { co_await h.edit_message(1, 2, "x"); }, "PATCH",
     "/v1/channels/1/messages/2", R"({"content":"x"})"},
    {"delete_message", [](HTTPClient& h) -> awaitable<void> { co_await h.delete_message(1, 2); }, "DELETE",
     "/v1/channels/1/messages/2", nullptr},
    {"modify_channel clearing the category through extra fields",
     [](HTTPClient& h) -> awaitable<void> {
         // nullopt means "leave unchanged" and drops the key, so an explicit null can only travel
         // through the extra fields. With the six named arguments unset, the body is just the null
         // parent_id, which takes the channel out of its category.
         Json extra = {{"parent_id", nullptr}};
         co_await h.modify_channel(1, nullopt, nullopt, nullopt, nullopt, nullopt, nullopt, extra);
     },
     "PATCH", "/v1/channels/1", R"({"parent_id":null})"},
    {"modify_channel passes parent ids on as given",
     [](HTTPClient& h) -> awaitable<void> {
         // The falsy values 0 and false are real settings here and must reach the body. The parent
         // id keeps the form it was given in: Snowflake(9) goes out as the number 9, whereas
         // modify_guild_member turns its channel id into text.
         co_await h.modify_channel(1, "n", 0, "t", 3, Snowflake(9), false);
     },
     "PATCH", "/v1/channels/1", R"({"name":"n","type":0,"topic":"t","position":3,"parent_id":9,"nsfw":false})"},
    {"delete_channel", [](HTTPClient& h) -> awaitable<void> { co_await h.delete_channel(1); }, "DELETE",
     "/v1/channels/1", nullptr},
    {"edit_channel_permissions",
     [](HTTPClient& h) -> awaitable<void> { co_await h.edit_channel_permissions(1, 2, 1024, Snowflake("2048"), 1); },
     "PUT", "/v1/channels/1/permissions/2", R"({"type":1,"allow":"1024","deny":"2048"})"},
    {"edit_channel_permissions defaults",
     [](HTTPClient& h) -> awaitable<void> { co_await h.edit_channel_permissions(1, 2); }, "PUT",
     "/v1/channels/1/permissions/2", R"({"type":0})"},
    {"delete_channel_permission", [](HTTPClient& h) -> awaitable<void> { co_await h.delete_channel_permission(1, 2); },
     "DELETE", "/v1/channels/1/permissions/2", nullptr},

    // Communities
    {"get_guild", [](HTTPClient& h) -> awaitable<void> { co_await h.get_guild(1); }, "GET", "/v1/guilds/1", nullptr},
    {"get_guild_channels", [](HTTPClient& h) -> awaitable<void> { co_await h.get_guild_channels(1); }, "GET",
     "/v1/guilds/1/channels", nullptr},
    {"create_guild with empty icon", [](HTTPClient& h) -> awaitable<void> { co_await h.create_guild("g", ""); }, "POST",
     "/v1/guilds", R"({"name":"g"})"},
    {"create_guild with gif icon", [](HTTPClient& h) -> awaitable<void> { co_await h.create_guild("g", "GIF89a"); },
     "POST", "/v1/guilds", R"({"name":"g","icon":"data:image/gif;base64,R0lGODlh"})"},
    {"delete_guild", [](HTTPClient& h) -> awaitable<void> { co_await h.delete_guild(1); }, "DELETE", "/v1/guilds/1",
     nullptr},
    {"modify_guild with nothing", [](HTTPClient& h) -> awaitable<void> { co_await h.modify_guild(1); }, "PATCH",
     "/v1/guilds/1", "{}"},
    {"modify_guild labels a gif icon png",
     [](HTTPClient& h) -> awaitable<void> { co_await h.modify_guild(1, nullopt, "GIF89a"); }, "PATCH", "/v1/guilds/1",
     R"({"icon":"data:image/png;base64,R0lGODlh"})"},
    {"modify_guild with empty icon bytes",
     [](HTTPClient& h) -> awaitable<void> { co_await h.modify_guild(1, "n", ""); }, "PATCH", "/v1/guilds/1",
     R"({"name":"n","icon":"data:image/png;base64,"})"},
    {"modify_guild clearing images",
     [](HTTPClient& h) -> awaitable<void> {
         // Icon and banner are cleared by null, again by way of the extra fields. An icon of empty
         // bytes is something else: it goes out as a data URI with nothing after the comma.
         Json extra = {{"icon", nullptr}, {"banner", nullptr}};
         co_await h.modify_guild(1, nullopt, nullopt, extra);
     },
     "PATCH", "/v1/guilds/1", R"({"icon":null,"banner":null})"},
    {"create_guild_channel defaults",
     [](HTTPClient& h) -> awaitable<void> { co_await h.create_guild_channel(1, "general"); }, "POST",
     "/v1/guilds/1/channels", R"({"name":"general","type":0,"nsfw":false})"},
    {"create_guild_channel in a category",
     [](HTTPClient& h) -> awaitable<void> {
         // Extra fields are merged last and win over named arguments: nsfw is passed as false
         // below but goes out as true. It keeps its early place in the object, while the new key
         // rate_limit_per_user is added at the end, so the expected text also pins the merge
         // order.
         Json extra = {{"nsfw", true}, {"rate_limit_per_user", 5}};
         // The two nullopt arguments between topic and position leave no keys behind.
         co_await h.create_guild_channel(1, "c", 0, "t", nullopt, nullopt, 2, Snowflake("5"), false, extra);
     },
     "POST", "/v1/guilds/1/channels",
     R"({"name":"c","type":0,"nsfw":true,"topic":"t","position":2,"parent_id":"5","rate_limit_per_user":5})"},

    // Members
    {"get_guild_member", [](HTTPClient& h) -> awaitable<void> { co_await h.get_guild_member(1, 2); }, "GET",
     "/v1/guilds/1/members/2", nullptr},
    {"get_guild_members", [](HTTPClient& h) -> awaitable<void> { co_await h.get_guild_members(1, 100, 0); }, "GET",
     "/v1/guilds/1/members?limit=100", nullptr},
    {"add_guild_member_role", [](HTTPClient& h) -> awaitable<void> { co_await h.add_guild_member_role(1, 2, 3, "why"); },
     "PUT", "/v1/guilds/1/members/2/roles/3", nullptr, "why"},
    {"remove_guild_member_role",
     [](HTTPClient& h) -> awaitable<void> { co_await h.remove_guild_member_role(1, 2, 3, "why"); }, "DELETE",
     "/v1/guilds/1/members/2/roles/3", nullptr, "why"},
    {"kick_guild_member", [](HTTPClient& h) -> awaitable<void> { co_await h.kick_guild_member(1, 2, "bye"); }, "DELETE",
     "/v1/guilds/1/members/2", nullptr, "bye"},
    {"ban_guild_member without windows", [](HTTPClient& h) -> awaitable<void> { co_await h.ban_guild_member(1, 2); },
     "PUT", "/v1/guilds/1/bans/2", nullptr},
    {"ban_guild_member with seconds",
     [](HTTPClient& h) -> awaitable<void> { co_await h.ban_guild_member(1, 2, 0, 3600, "spam"); }, "PUT",
     "/v1/guilds/1/bans/2", R"({"delete_message_seconds":3600})", "spam"},
    {"unban_guild_member", [](HTTPClient& h) -> awaitable<void> { co_await h.unban_guild_member(1, 2); }, "DELETE",
     "/v1/guilds/1/bans/2", nullptr},
    {"timeout_guild_member lifts without until",
     [](HTTPClient& h) -> awaitable<void> { co_await h.timeout_guild_member(1, 2); }, "PATCH", "/v1/guilds/1/members/2",
     R"({"communication_disabled_until":null})"},
    {"modify_guild_member",
     [](HTTPClient& h) -> awaitable<void> {
         // One id is a number and one is text, to show that role ids are written as strings either
         // way: ["3","4"].
         std::vector<Snowflake> roles{3, "4"};
         // False for mute is sent, the two unset arguments are not, and the channel id 5 becomes
         // "5". The last argument is the audit reason, which belongs in the header and must not
         // turn up in the body.
         co_await h.modify_guild_member(1, 2, "nick", roles, false, nullopt, Snowflake(5), nullopt, "r");
     },
     "PATCH", "/v1/guilds/1/members/2", R"({"nick":"nick","roles":["3","4"],"mute":false,"channel_id":"5"})", "r"},

    // Roles
    {"get_guild_roles", [](HTTPClient& h) -> awaitable<void> { co_await h.get_guild_roles(1); }, "GET",
     "/v1/guilds/1/roles", nullptr},
    {"create_guild_role with a name", [](HTTPClient& h) -> awaitable<void> { co_await h.create_guild_role(1, "r"); },
     "POST", "/v1/guilds/1/roles", R"({"color":0,"hoist":false,"mentionable":false,"name":"r"})"},
    {"create_guild_role permissions as text",
     [](HTTPClient& h) -> awaitable<void> { co_await h.create_guild_role(1, nullopt, 8, 0xFF, true); }, "POST",
     "/v1/guilds/1/roles", R"({"color":255,"hoist":true,"mentionable":false,"permissions":"8"})"},
    {"modify_guild_role", [](HTTPClient& h) -> awaitable<void> { co_await h.modify_guild_role(1, 2, "n", nullopt, 0); },
     "PATCH", "/v1/guilds/1/roles/2", R"({"name":"n","color":0})"},
    {"delete_guild_role", [](HTTPClient& h) -> awaitable<void> { co_await h.delete_guild_role(1, 2); }, "DELETE",
     "/v1/guilds/1/roles/2", nullptr},

    // Emojis and stickers
    {"get_guild_emojis", [](HTTPClient& h) -> awaitable<void> { co_await h.get_guild_emojis(1); }, "GET",
     "/v1/guilds/1/emojis", nullptr},
    {"get_guild_emoji", [](HTTPClient& h) -> awaitable<void> { co_await h.get_guild_emoji(1, 2); }, "GET",
     "/v1/guilds/1/emojis/2", nullptr},
    {"create_guild_emoji webp with roles",
     [](HTTPClient& h) -> awaitable<void> {
         // As with members, mixed role ids come out as text. The 13 image bytes are recognised as
         // webp, and 13 = 4 * 3 + 1 leaves one byte over, hence the "==" at the end of the base64
         // text.
         std::vector<Snowflake> roles{1, "2"};
         co_await h.create_guild_emoji(1, "e", WEBP13, roles, "copy");
     },
     "POST", "/v1/guilds/1/emojis", R"({"name":"e","image":"data:image/webp;base64,UklGRgECAwRXRUJQeA==","roles":["1","2"]})",
     "copy"},
    {"create_guild_emoji 12 byte webp is png, empty roles kept",
     [](HTTPClient& h) -> awaitable<void> {
         // The list is passed but empty, and the body must say "roles":[] instead of dropping the
         // key.
         std::vector<Snowflake> no_roles;
         // Twelve bytes make exactly 16 base64 characters without padding. At this length the data
         // falls back to the png label although it holds both WebP markers.
         co_await h.create_guild_emoji(1, "e", WEBP13.substr(0, 12), no_roles);
     },
     "POST", "/v1/guilds/1/emojis", R"({"name":"e","image":"data:image/png;base64,UklGRgECAwRXRUJQ","roles":[]})"},
    {"delete_guild_emoji", [](HTTPClient& h) -> awaitable<void> { co_await h.delete_guild_emoji(1, 2, "old"); }, "DELETE",
     "/v1/guilds/1/emojis/2", nullptr, "old"},
    {"get_guild_stickers", [](HTTPClient& h) -> awaitable<void> { co_await h.get_guild_stickers(1); }, "GET",
     "/v1/guilds/1/stickers", nullptr},
    {"get_guild_sticker", [](HTTPClient& h) -> awaitable<void> { co_await h.get_guild_sticker(1, 2); }, "GET",
     "/v1/guilds/1/stickers/2", nullptr},
    {"create_guild_sticker", [](HTTPClient& h) -> awaitable<void> { co_await h.create_guild_sticker(1, "s", "GIF87a"); },
     "POST", "/v1/guilds/1/stickers", R"({"name":"s","image":"data:image/gif;base64,R0lGODdh"})"},
    {"delete_guild_sticker", [](HTTPClient& h) -> awaitable<void> { co_await h.delete_guild_sticker(1, 2); }, "DELETE",
     "/v1/guilds/1/stickers/2", nullptr},

    // Webhooks
    {"get_guild_webhooks", [](HTTPClient& h) -> awaitable<void> { co_await h.get_guild_webhooks(1); }, "GET",
     "/v1/guilds/1/webhooks", nullptr},
    {"get_channel_webhooks", [](HTTPClient& h) -> awaitable<void> { co_await h.get_channel_webhooks(1); }, "GET",
     "/v1/channels/1/webhooks", nullptr},
    {"create_webhook", [](HTTPClient& h) -> awaitable<void> { co_await h.create_webhook(1, "Quillet-Migrator"); }, "POST",
     "/v1/channels/1/webhooks", R"({"name":"Quillet-Migrator"})"},
    {"get_webhook", [](HTTPClient& h) -> awaitable<void> { co_await h.get_webhook(1); }, "GET", "/v1/webhooks/1",
     nullptr},
    {"get_webhook_with_token", [](HTTPClient& h) -> awaitable<void> { co_await h.get_webhook_with_token(1, "tk"); },
     "GET", "/v1/webhooks/1/tk", nullptr},
    {"modify_webhook", [](HTTPClient& h) -> awaitable<void> { co_await h.modify_webhook(1, "n", "av", Snowflake(5)); },
     "PATCH", "/v1/webhooks/1", R"({"name":"n","avatar":"av","channel_id":5})"},
    {"modify_webhook_with_token",
     [](HTTPClient& h) -> awaitable<void> { co_await h.modify_webhook_with_token(1, "tk", nullopt, nullopt, "5"); },
     "PATCH", "/v1/webhooks/1/tk", R"({"channel_id":"5"})"},
    {"delete_webhook", [](HTTPClient& h) -> awaitable<void> { co_await h.delete_webhook(1, "gone"); }, "DELETE",
     "/v1/webhooks/1", nullptr, "gone"},
    {"delete_webhook_with_token", [](HTTPClient& h) -> awaitable<void> { co_await h.delete_webhook_with_token(1, "tk"); },
     "DELETE", "/v1/webhooks/1/tk", nullptr},
    {"execute_webhook without wait",
     [](HTTPClient& h) -> awaitable<void> { co_await h.execute_webhook(1, "tk", "hi"); }, "POST", "/v1/webhooks/1/tk",
     R"({"content":"hi"})"},
    {"execute_webhook with wait",
     [](HTTPClient& h) -> awaitable<void> {
         // The final true goes into the query as wait=true, not into the body. Unset content is
         // dropped while the empty embeds array stays. The expected text needs the delimiter j on
         // its raw string, because the user name ends in a bracket followed by a quote, which
         // would otherwise close the literal early.
         co_await h.execute_webhook(1, "tk", nullopt, Json::array(), "Ann (via Discord)", "https://a/b.png", true);
     },
     "POST", "/v1/webhooks/1/tk?wait=true",
     R"j({"embeds":[],"username":"Ann (via Discord)","avatar_url":"https://a/b.png"})j"},

    // Reactions
    {"add_reaction unicode",
     [](HTTPClient& h) -> awaitable<void> { co_await h.add_reaction(1, 2, "\xF0\x9F\x91\x8D"); }, "PUT",
     "/v1/channels/1/messages/2/reactions/%F0%9F%91%8D/@me", nullptr},
    {"delete_reaction defaults to @me", [](HTTPClient& h) -> awaitable<void> { co_await h.delete_reaction(1, 2, ":+1:"); },
     "DELETE", "/v1/channels/1/messages/2/reactions/%F0%9F%91%8D/@me", nullptr},
    {"delete_reaction of a user with a custom emoji",
     [](HTTPClient& h) -> awaitable<void> {
         // The object becomes name:id in the path, here "blob:5", with the colon left unescaped.
         // The other rows show a shortcode turned into its Unicode emoji and "<a:party:9>" cut
         // down to "party:9".
         Blob blob;
         // The user id 7 takes the place of "@me", which the path ends in when no user is given.
         co_await h.delete_reaction(1, 2, blob, 7);
     }, "DELETE",
     "/v1/channels/1/messages/2/reactions/blob:5/7", nullptr},
    {"get_reaction_users", [](HTTPClient& h) -> awaitable<void> { co_await h.get_reaction_users(1, 2, "<a:party:9>"); },
     "GET", "/v1/channels/1/messages/2/reactions/party:9?limit=25", nullptr},
    {"delete_all_reactions", [](HTTPClient& h) -> awaitable<void> { co_await h.delete_all_reactions(1, 2); }, "DELETE",
     "/v1/channels/1/messages/2/reactions", nullptr},
    {"delete_all_reactions_for_emoji",
     [](HTTPClient& h) -> awaitable<void> { co_await h.delete_all_reactions_for_emoji(1, 2, "x"); }, "DELETE",
     "/v1/channels/1/messages/2/reactions/x", nullptr},
};

class HttpEndpoints : public ::testing::Test {
protected:
    // Must stay above http_: members are built in order of declaration, and the client's
    // initialiser asks the server for its URL. Destruction runs the other way, so the client goes
    // first.
    testing::ScriptedRest server_;
    HTTPClient http_{"endpoint-test-token-0123456789", true, server_.api_url()};
};

// The rows share one server and one client, so whatever state a call leaves in the client is still
// there for the next row. No replies are scripted, since only the request is compared.
TEST_F(HttpEndpoints, MethodRouteQueryBodyAndReason) {
    for (const auto& c : CASES) {
        SCOPED_TRACE(c.name);
        // Without this count, a call that sent nothing would be judged by the request of the row
        // before it, and could pass if both look alike, as the two gateway rows do.
        const auto before = server_.requests().size();
        // Runs the coroutine to its end, so the request has been recorded before the checks below
        // read it.
        net::run(c.call(http_));
        // Asks for growth rather than exactly one request; the comparison then takes the last one.
        // A failure here ends the whole table, not just the row.
        ASSERT_GT(server_.requests().size(), before);
        const auto& r = server_.last();
        EXPECT_EQ(r.method, c.method);
        EXPECT_EQ(r.target, c.target);
        if (c.body) {
            EXPECT_EQ(r.body, c.body);
            EXPECT_EQ(r.headers.get("Content-Type"), "application/json");
        } else {
            EXPECT_EQ(r.body, "");
            // A request without a body must not announce a type for it either.
            EXPECT_FALSE(r.headers.contains("Content-Type"));
        }
        // Both sides are optionals, so an unexpected reason fails the row just as a missing one
        // does.
        EXPECT_EQ(r.headers.get("X-Audit-Log-Reason"), c.reason ? std::optional<std::string>(c.reason) : std::nullopt);
    }
}

TEST_F(HttpEndpoints, RepliesComeBackOrAreNull) {
    // Replies are used up in the order pushed, one per call below, so calls and replies must be
    // kept in step.
    server_.push(200, R"({"id":"77","content":"hi"})");
    server_.push(204);
    server_.push(200, R"({"id":"5"})");
    // The lambda captures by reference and is called on the spot. Its closure is a temporary that
    // lives until the end of this full expression, and net::run finishes within it, so the
    // captures stay valid while the coroutine is suspended. Calling the lambda in a statement of
    // its own would leave them dangling.
    net::run([&]() -> awaitable<void> {
        auto created = co_await http_.execute_webhook(1, "tk", "hi", nullopt, nullopt, nullopt, true);
        // EXPECT is used throughout this body because the ASSERT macros contain a plain return,
        // which a coroutine does not allow.
        EXPECT_EQ(created["id"], "77");
        // Without wait, the scripted 204 has no content, and the caller gets a null JSON value
        // instead of a parse error.
        auto nothing = co_await http_.execute_webhook(1, "tk", "hi");
        EXPECT_TRUE(nothing.is_null());
        auto member = co_await http_.timeout_guild_member(1, 2, "2030-01-01T00:00:00Z");
        EXPECT_EQ(member["id"], "5");
    }());
}

}  // namespace
}  // namespace corvane
