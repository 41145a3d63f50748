/*
 * Fixes the line between lenient and strict parsing across the user, message, channel, guild,
 * role, member and profile models. An optional member of the wrong JSON kind falls back to its
 * default and the rest of the record is still read, while a malformed id or a bad required member
 * makes from_data throw std::invalid_argument. Both tests run tables of callables, the first
 * checking the finished object and the second only the exception. A change to the shared field
 * readers can move this line for several models at once.
 */
#include "corvane/models/json_fields.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

#include "corvane/models/channel.hpp"
#include "corvane/models/guild.hpp"
#include "corvane/models/member.hpp"
#include "corvane/models/message.hpp"
#include "corvane/models/profile.hpp"
#include "corvane/models/role.hpp"
#include "corvane/models/user.hpp"

namespace corvane {
namespace {

using Json = nlohmann::ordered_json;

// Records as a service sends them, each with one optional member of an unexpected kind. The
// record must still be built, with that member at its default and its neighbours intact.
TEST(OptionalMembers, AMemberOfTheWrongKindTakesItsDefault) {
    struct Row {
        const char* name;
        const char* payload;
        // Each row carries its own checks because the rows build different types; the loop only
        // parses the payload and hands it over.
        std::function<void(const Json&)> check;
    };
    const Row rows[] = {
        {"ready user with flags as text and avatar_color as a number",
         R"({"id": "80351110224678912", "username": "quillet", "global_name": "Quillet",
             "avatar": "8342729096ea3675442027381ff50dfe", "avatar_color": 16711680, "bot": true,
             "flags": "64", "banner_color": "#ff0000", "bio": null})",
         [](const Json& d) {
             const auto u = User::from_data(d);
             // Kinds are not converted: the text "64" gives the default 0, not 64. Members
             // declared optional, such as avatar_color, end up without a value instead.
             EXPECT_EQ(u.flags, 0);
             EXPECT_FALSE(u.avatar_color);
             EXPECT_FALSE(u.banner_color);
             EXPECT_TRUE(u.bot);
             EXPECT_EQ(u.global_name, "Quillet");
         }},
        {"user with bot as text and a numeric discriminator",
         R"({"id": 5, "username": "x", "bot": "true", "discriminator": 1337, "flags": 1e300})",
         [](const Json& d) {
             const auto u = User::from_data(d);
             EXPECT_FALSE(u.bot);
             EXPECT_FALSE(u.discriminator);
             // 1e300 is a JSON number, but far outside any integer type, and casting such a double
             // to an integer is undefined in C++. It therefore has to take the default too.
             EXPECT_EQ(u.flags, 0);
         }},
        {"message with pinned as text, mentions as an object and content null",
         R"({"id": "1", "channel_id": "2", "author": {"id": "3", "username": "a", "flags": "x"},
             "timestamp": "2024-05-01T10:00:00+00:00", "content": null, "pinned": "false",
             "mentions": {}, "reactions": "none", "embeds": {"title": "t"}, "edited_timestamp": 0})",
         [](const Json& d) {
             const auto m = Message::from_data(d);
             EXPECT_FALSE(m.pinned);
             EXPECT_TRUE(m.mentions.empty());
             EXPECT_TRUE(m.reactions.empty());
             // A single embed object is not wrapped into a list of one; whatever is not an array
             // gives an empty list.
             EXPECT_TRUE(m.embeds.empty());
             EXPECT_EQ(m.content, "");
             EXPECT_FALSE(m.edited_timestamp);
             // Leniency also applies inside nested records: the author's flags are text, yet the
             // author and the message are still built.
             EXPECT_EQ(m.author.username, "a");
         }},
        {"channel with position as text and topic as a number",
         R"({"id": "10", "type": 0, "name": "general", "position": "3", "topic": 5, "nsfw": "no",
             "parent_id": "8"})",
         [](const Json& d) {
             const auto c = Channel::from_data(d);
             EXPECT_FALSE(c.position);
             EXPECT_FALSE(c.topic);
             EXPECT_FALSE(c.nsfw);
             // Ids are the exception to the matching of kinds: the text "8" is a valid id, while
             // the text "3" for position just above is not a valid number.
             EXPECT_EQ(c.parent_id, 8u);
         }},
        {"guild with member_count as text",
         R"({"id": "30", "name": "g", "member_count": "12", "unavailable": 0, "icon": false})",
         [](const Json& d) {
             const auto g = Guild::from_data(d);
             EXPECT_FALSE(g.member_count);
             // A 0 is not taken as a boolean, and neither is the 1 given for hoist in the role
             // row; both flags stay false because of their kind, not their value.
             EXPECT_FALSE(g.unavailable);
             EXPECT_FALSE(g.icon);
             EXPECT_EQ(g.name, "g");
         }},
        {"role with colour as text and hoist as a number",
         R"({"id": "31", "name": "Mod", "color": "#3498db", "hoist": 1, "position": 2})",
         [](const Json& d) {
             const auto r = Role::from_data(d);
             EXPECT_EQ(r.color, 0);
             EXPECT_FALSE(r.hoist);
             EXPECT_EQ(r.position, 2);
         }},
        {"member with nick as a number and roles as text",
         R"({"user": {"id": "8", "username": "m"}, "nick": 42, "roles": "none", "mute": "no",
             "joined_at": "2024-01-01T00:00:00+00:00"})",
         [](const Json& d) {
             const auto m = GuildMember::from_data(d);
             EXPECT_FALSE(m.nick);
             // Text in place of the list gives no roles. A real list with one bad id is treated
             // differently and throws, as the next test shows.
             EXPECT_TRUE(m.roles.empty());
             EXPECT_FALSE(m.mute);
             EXPECT_EQ(m.joined_at, "2024-01-01T00:00:00+00:00");
         }},
        {"profile with banner_color as text and premium_type as text",
         R"({"user": {"id": "8", "username": "m"}, "premium_type": "2",
             "user_profile": {"bio": "hi", "banner_color": "blue", "pronouns": ["they"]}})",
         [](const Json& d) {
             const auto p = UserProfile::from_data(d);
             EXPECT_FALSE(p.premium_type);
             EXPECT_FALSE(p.banner_color);
             EXPECT_FALSE(p.pronouns);
             // bio sits in the same nested object as the two bad members, so reading it shows that
             // they do not cost the rest of user_profile.
             EXPECT_EQ(p.bio, "hi");
         }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const Json data = Json::parse(row.payload);
        // An exception fails just this row and the loop goes on, so one run reports every record
        // that is wrongly refused.
        EXPECT_NO_THROW(row.check(data));
    }
}

// Leniency stops at what identifies a record: required members and ids.
TEST(OptionalMembers, IdsAndRequiredMembersStayStrict) {
    struct Row {
        const char* name;
        std::function<void()> parse;
    };
    // guild_id may be absent, but once given as "3x" it must throw: reading it as 3 or as no guild
    // would attach the message to the wrong place. The same holds for list elements, so ["1", "x"]
    // is refused and not shortened to ["1"]. A mention list may be left out, yet a mention that is
    // present needs its username.
    const Row rows[] = {
        {"optional id that is not decimal",
         [] { (void)Message::from_data(Json::parse(R"({"id": "1", "channel_id": "2", "guild_id": "3x",
             "author": {"id": "3", "username": "a"}, "timestamp": "t"})")); }},
        {"element of an id list that is not decimal",
         [] { (void)GuildMember::from_data(Json::parse(R"({"user": {"id": "8", "username": "m"}, "roles": ["1", "x"]})")); }},
        {"required text of another kind", [] { (void)User::from_data(Json::parse(R"({"id": "1", "username": 7})")); }},
        {"required object of another kind",
         [] { (void)Message::from_data(Json::parse(R"({"id": "1", "channel_id": "2", "author": "a", "timestamp": "t"})")); }},
        {"mention that lacks its username",
         [] { (void)Message::from_data(Json::parse(R"({"id": "1", "channel_id": "2",
             "author": {"id": "3", "username": "a"}, "timestamp": "t", "mentions": [{"id": "4"}]})")); }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_THROW(row.parse(), std::invalid_argument);
    }
}

}  // namespace
}  // namespace corvane
