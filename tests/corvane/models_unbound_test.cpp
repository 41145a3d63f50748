/*
 * Checks that a model object holding no client, or lacking the guild or message it needs, refuses
 * its actions with an exact error text before a request is made. Fixture builds the incomplete
 * objects, run turns an operation into a plain callable, and a table pairs such callables with the
 * expected text. Objects that must get past the client check carry NEVER_USED, whose pointer is
 * non-null but must not be dereferenced. The last test uses the same pointer to show that a
 * missing attachment stops a send before the client is touched.
 */
#include "corvane/models/message.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

#include "corvane/models/guild.hpp"
#include "corvane/models/webhook.hpp"
#include "net/async.hpp"

namespace corvane {
namespace {

using Json = nlohmann::ordered_json;

// A bogus address that owns nothing: if any action got past its check it would crash, not
// pass quietly.
const std::shared_ptr<HTTPClient> NEVER_USED(std::shared_ptr<HTTPClient>(),
                                             reinterpret_cast<HTTPClient*>(std::uintptr_t{0x10}));

// The operations in the table are member calls on these objects and run later, so a Fixture must
// stay alive until the loop over the rows has ended.
struct Fixture {
    Message message = Message::from_data(Json::parse(R"({"id": "1", "channel_id": "2",
        "author": {"id": "3", "username": "a"}, "timestamp": "t",
        "reactions": [{"emoji": {"name": "x"}}]})"));
    Channel channel = Channel::from_data({{"id", "4"}, {"type", 0}});
    Guild guild = Guild::from_data({{"id", "5"}});
    // Knows its guild but has no client, the reverse of the role below; between them both halves
    // of the role check are exercised.
    Role role = Role::from_data({{"id", "6"}}, nullptr, 5);
    // from_data gets no guild id here and the client is set afterwards, so the guild half of the
    // check is the one that fails.
    Role bound_role_without_guild = [] {
        auto r = Role::from_data({{"id", "6"}});
        r._http = NEVER_USED;
        return r;
    }();
    // Unlike roles, emojis report the two missing pieces with different texts, so this object and
    // the next expect different messages.
    Emoji emoji = Emoji::from_data({{"id", "7"}}, nullptr, 5);
    Emoji bound_emoji_without_guild = [] {
        auto e = Emoji::from_data({{"id", "7"}});
        e._http = NEVER_USED;
        return e;
    }();
    GuildMember member = GuildMember::from_data({{"user", {{"id", "8"}, {"username", "m"}}}});
    Webhook webhook = Webhook::from_data(Json::parse(R"({"id": "9", "guild_id": "5",
        "channel_id": "2", "user": {"id": "3", "username": "a"}, "name": "h", "token": "tk"})"));
    // A reaction parsed on its own has no parent message, so with the client set it is the missing
    // message that fails. reactions[0] of the message above covers the missing client.
    Reaction reaction_with_http_only = [] {
        auto r = Reaction::from_data(Json::parse(R"({"emoji": {"name": "x"}})"));
        r._http = NEVER_USED;
        return r;
    }();
};

// Wraps an operation as a callable that runs it to completion and drops the result. The operation
// is moved out during the call, so a returned function may be called once.
template <class T>
std::function<void()> run(net::awaitable<T> op) {
    // std::function needs a copyable target, so the operation lives behind a shared_ptr and
    // copying the lambda copies just the pointer.
    auto shared = std::make_shared<net::awaitable<T>>(std::move(op));
    return [shared] { (void)net::run(std::move(*shared)); };
}

TEST(UnboundModels, EveryActionFailsBeforeSendingWithItsOwnText) {
    Fixture f;
    // Supplied so that a missing guild id cannot be what makes the member actions fail.
    const MemberActionArgs in_guild{.guild_id = 5};
    struct Row {
        const char* name;
        std::function<void()> call;
        const char* text;
    };
    const char* unbound_message = "Message is not bound to an HTTP client";
    // Building a row creates the operation without running it. An action that threw already at
    // this point would end the test outside the try below.
    const Row rows[] = {
        {"Message.send", run(f.message.send({.content = "x"})), unbound_message},
        {"Message.reply", run(f.message.reply()), unbound_message},
        {"Message.send_to_channel", run(f.message.send_to_channel(9)), unbound_message},
        {"Message.edit", run(f.message.edit("x")), unbound_message},
        {"Message.delete", run(f.message.delete_()), unbound_message},
        {"Message.add_reaction", run(f.message.add_reaction("👍")), unbound_message},
        {"Message.remove_reaction", run(f.message.remove_reaction("👍")), unbound_message},
        {"Message.clear_reactions", run(f.message.clear_reactions()), unbound_message},
        {"Message.clear_reaction", run(f.message.clear_reaction("👍")), unbound_message},
        {"Reaction.remove, no http", run(f.message.reactions[0].remove("@me")),
         "Cannot remove reaction without HTTPClient and Message"},
        {"Reaction.clear, no http", run(f.message.reactions[0].clear()),
         "Cannot clear reaction without HTTPClient and Message"},
        {"Reaction.remove, no message", run(f.reaction_with_http_only.remove(f.message.author)),
         "Cannot remove reaction without HTTPClient and Message"},
        {"Reaction.clear, no message", run(f.reaction_with_http_only.clear()),
         "Cannot clear reaction without HTTPClient and Message"},
        {"Channel.send", run(f.channel.send({.content = "x"})), "Channel is not bound to an HTTP client"},
        {"Channel.fetch_message", run(f.channel.fetch_message(1)), "Channel is not bound to an HTTP client"},
        {"Guild.fetch_emojis", run(f.guild.fetch_emojis()), "Cannot fetch emojis without HTTPClient"},
        {"Guild.fetch_roles", run(f.guild.fetch_roles()), "Cannot fetch roles without HTTPClient"},
        {"Guild.create_role", run(f.guild.create_role({.name = "r"})), "Cannot create role without HTTPClient"},
        {"Guild.fetch_member", run(f.guild.fetch_member(1)), "Cannot fetch member without HTTPClient"},
        {"Guild.fetch_members", run(f.guild.fetch_members()), "Cannot fetch members without HTTPClient"},
        {"Guild.kick", run(f.guild.kick(1)), "Cannot kick member without HTTPClient"},
        {"Guild.ban", run(f.guild.ban(1)), "Cannot ban member without HTTPClient"},
        {"Guild.unban", run(f.guild.unban(1)), "Cannot unban user without HTTPClient"},
        {"Role.edit", run(f.role.edit({.name = "n"})), "Cannot edit role without HTTPClient and guild_id"},
        {"Role.delete", run(f.role.delete_()), "Cannot delete role without HTTPClient and guild_id"},
        {"Role.edit, no guild", run(f.bound_role_without_guild.edit({})),
         "Cannot edit role without HTTPClient and guild_id"},
        {"Role.delete, no guild", run(f.bound_role_without_guild.delete_()),
         "Cannot delete role without HTTPClient and guild_id"},
        {"Emoji.delete", run(f.emoji.delete_()), "Cannot delete emoji without HTTPClient"},
        {"Emoji.delete, no guild", run(f.bound_emoji_without_guild.delete_()),
         "Cannot delete emoji without guild_id"},
        {"Member.add_role", run(f.member.add_role(1, in_guild)), "Cannot add role without HTTPClient"},
        {"Member.remove_role", run(f.member.remove_role(1, in_guild)), "Cannot remove role without HTTPClient"},
        {"Member.kick", run(f.member.kick(in_guild)), "Cannot kick member without HTTPClient"},
        {"Member.ban", run(f.member.ban({.guild_id = 5})), "Cannot ban member without HTTPClient"},
        {"Member.timeout", run(f.member.timeout({.guild_id = 5})), "Cannot timeout member without HTTPClient"},
        {"Member.edit", run(f.member.edit({.guild_id = 5, .nick = "n"})), "Cannot edit member without HTTPClient"},
        {"Webhook.send", run(f.webhook.send({.content = "x"})), "Cannot send with webhook without HTTPClient"},
        {"Webhook.edit", run(f.webhook.edit("n")), "Cannot edit webhook without HTTPClient"},
        {"Webhook.delete", run(f.webhook.delete_()), "Cannot delete webhook without HTTPClient"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // A std::runtime_error with the wrong text fails one row and the loop goes on. An
        // exception of an unrelated type leaves the test and skips the remaining rows.
        try {
            row.call();
            // Reached when the call returned normally; ADD_FAILURE records that without leaving
            // the loop.
            ADD_FAILURE() << "no error";
        } catch (const std::runtime_error& e) {
            // Compares characters; EXPECT_EQ on two char pointers would compare addresses.
            EXPECT_STREQ(e.what(), row.text);
        }
    }
    // The member's own state is untouched by a failed action.
    EXPECT_TRUE(f.member.roles.empty());
}

TEST(UnboundModels, AMissingFileFailsTheSendBeforeAnyRequest) {
    auto m = Message::from_data(Json::parse(R"({"id": "1", "channel_id": "2",
        "author": {"id": "3", "username": "a"}, "timestamp": "t"})"),
                                NEVER_USED);
    // The message is bound, so a missing client cannot be the cause here. The whole expression
    // sits inside EXPECT_THROW, so the error counts whether it is raised on making the File or on
    // reading it.
    EXPECT_THROW(net::run(m.send({.file = File("/nonexistent/dir/file.bin")})),
                 std::filesystem::filesystem_error);
}

}  // namespace
}  // namespace corvane
