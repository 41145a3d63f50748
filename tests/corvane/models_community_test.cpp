/*
 * Builds channels, guilds, roles, emojis and guild members from JSON and checks the fields, text
 * forms, CDN URLs, equality, hashes and ordering that result. Data goes in through from_data, in
 * some tests together with a client pointer from fake_http or a guild id given by the caller, and
 * the tests read the finished object. Several tests are tables: a local Row pairs an input with
 * its expected outcome, and SCOPED_TRACE names the row so that a failure inside the loop can be
 * located. Equality is not uniform: channels and roles compare by id, while guilds and members
 * compare their contents and the client pointer. The tests that check URLs first fix
 * CORVANE_CDN_URL, since the result depends on the environment.
 */
#include "corvane/models/guild.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <unordered_set>

#include "corvane/models/cdn.hpp"
#include "corvane/models/channel.hpp"
#include "corvane/models/emoji.hpp"
#include "corvane/models/member.hpp"
#include "corvane/models/role.hpp"
#include "support/scoped_env.hpp"

namespace corvane {
namespace {

using Json = nlohmann::ordered_json;
using testing_support::ScopedEnv;

// Models never dereference the reference when parsing, so any address serves as an identity.
// Distinct identities that own nothing and are never called through.
std::shared_ptr<HTTPClient> fake_http(int n) {
    // The aliasing constructor pairs an empty owner with a made-up address, so no deleter ever
    // runs on it. shared_ptr equality compares the stored address, so two separate calls with the
    // same n are equal: 1 gives 0x1000 and 2 gives 0x2000. An n of 0 would give a null pointer,
    // which could not be told from having no client.
    return {std::shared_ptr<HTTPClient>(), reinterpret_cast<HTTPClient*>(static_cast<std::uintptr_t>(0x1000 * n))};
}

// Each value goes into guild_id and parent_id alike, so both must follow the same rule. Null,
// empty text and the number 0 mean no id, but the text "0" yields an optional that holds 0. Code
// that tests the id for zero instead of testing the optional would lose that difference.
TEST(ChannelModel, OptionalIdsTellMissingNullEmptyAndZeroApart) {
    struct Row {
        const char* name;
        Json value;
        std::optional<std::uint64_t> expected;
    };
    const Row rows[] = {
        {"null", nullptr, std::nullopt},
        {"empty text", "", std::nullopt},
        {"number zero", 0, std::nullopt},
        {"text zero is an id", "0", 0},
        {"decimal text", "123", 123},
        {"number", 123, 123},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Every inner pair starts with a string, so nlohmann builds an object here and not an
        // array of arrays. A nullptr in row.value becomes a JSON null under a key that is present;
        // the absent key is covered by the bare channel below.
        Json data = {{"id", "1"}, {"type", 0}, {"guild_id", row.value}, {"parent_id", row.value}};
        const auto c = Channel::from_data(data);
        EXPECT_EQ(c.guild_id, row.expected);
        EXPECT_EQ(c.parent_id, row.expected);
    }
    const auto bare = Channel::from_data(Json::parse(R"({"id": "1", "type": 4})"));
    EXPECT_FALSE(bare.guild_id);
    EXPECT_FALSE(bare.parent_id);
    // name and position are optionals, so a channel without them reports no value, not an empty
    // text or a 0.
    EXPECT_FALSE(bare.name);
    EXPECT_FALSE(bare.position);
    EXPECT_FALSE(bare.nsfw);
}

// The "ignored" key has no counterpart in the model; parsing must pass over it, and it must not
// show up in repr().
TEST(ChannelModel, ReadsFieldsAndDerivedValues) {
    const auto c = Channel::from_data(Json::parse(R"({"id": "4194304000", "type": 0,
        "name": "general", "guild_id": "9", "position": 3, "topic": "t", "nsfw": true,
        "parent_id": "8", "ignored": 1})"), fake_http(1));
    EXPECT_EQ(c.name, "general");
    EXPECT_EQ(c.position, 3);
    EXPECT_EQ(c.topic, "t");
    EXPECT_TRUE(c.nsfw);
    EXPECT_EQ(c._http, fake_http(1));
    EXPECT_EQ(c.mention(), "<#4194304000>");
    // Comparing against snowflake_to_datetime ties created_at() to the channel's own id without
    // writing an epoch into this test. The u suffix keeps the literal unsigned, as it is above the
    // largest signed 32-bit value.
    EXPECT_EQ(c.created_at(), snowflake_to_datetime(4194304000u));
    // The whole text is compared, so field order, the quotes around text values and the bare
    // numbers are all fixed. The client pointer set above does not appear in it.
    EXPECT_EQ(c.repr(),
              "Channel(id=4194304000, type=0, name=\"general\", guild_id=9, position=3, "
              "topic=\"t\", nsfw=true, parent_id=8)");
}

// Each predicate matches a single type from the table. GROUP_DM does not count as a DM, nor
// GUILD_ANNOUNCEMENT as a text channel. The unknown type 99 is stored unchanged and answers false
// to all four, so a new channel type does not make parsing fail.
TEST(ChannelModel, TypePredicates) {
    struct Row {
        int type;
        bool text, voice, dm, category;
    };
    const Row rows[] = {
        {GUILD_TEXT, true, false, false, false},     {DM, false, false, true, false},
        {GUILD_VOICE, false, true, false, false},    {GROUP_DM, false, false, false, false},
        {GUILD_CATEGORY, false, false, false, true}, {GUILD_ANNOUNCEMENT, false, false, false, false},
        {99, false, false, false, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.type);
        const auto c = Channel::from_data({{"id", "1"}, {"type", row.type}});
        EXPECT_EQ(c.type, row.type);
        EXPECT_EQ(c.is_text_channel(), row.text);
        EXPECT_EQ(c.is_voice_channel(), row.voice);
        EXPECT_EQ(c.is_dm(), row.dm);
        EXPECT_EQ(c.is_category(), row.category);
    }
}

// The two channels differ in name, client and the JSON form of the id, yet "5" and 5 parse to the
// same number and make them equal. Equal objects must hash alike, or the set would keep both and
// its size would be 2.
TEST(ChannelModel, IdentityIsTheId) {
    const auto a = Channel::from_data(Json::parse(R"({"id": "5", "type": 0, "name": "a"})"));
    const auto b = Channel::from_data(Json::parse(R"({"id": 5, "type": 0, "name": "b"})"), fake_http(2));
    EXPECT_EQ(a, b);
    EXPECT_EQ(std::hash<Channel>{}(a), std::hash<Channel>{}(b));
    EXPECT_EQ((std::unordered_set<Channel>{a, b}.size()), 1u);
}

TEST(CommunityModels, RequiredMembersAreEnforced) {
    struct Row {
        const char* name;
        // Parsing is wrapped in a callable so that it runs inside EXPECT_THROW. Called while the
        // table is being built, the first throw would end the test.
        std::function<void()> parse;
    };
    // Besides absent members, the rows cover values that are only partly valid: permissions of
    // "8x" must not be read as 8, and one bad role id makes the whole emoji fail.
    const Row rows[] = {
        {"channel without id", [] { (void)Channel::from_data({{"type", 0}}); }},
        {"channel without type", [] { (void)Channel::from_data({{"id", "1"}}); }},
        {"channel with bad id", [] { (void)Channel::from_data({{"id", "x"}, {"type", 0}}); }},
        {"guild without id", [] { (void)Guild::from_data({{"name", "g"}}); }},
        {"role without id", [] { (void)Role::from_data({{"name", "r"}}); }},
        {"role with bad permissions", [] { (void)Role::from_data({{"id", "1"}, {"permissions", "8x"}}); }},
        {"emoji without id", [] { (void)Emoji::from_data({{"name", "e"}}); }},
        {"emoji with bad role id", [] { (void)Emoji::from_data({{"id", "1"}, {"roles", {"a"}}}); }},
        {"member without user", [] { (void)GuildMember::from_data({{"nick", "n"}}); }},
        {"member whose user lacks username", [] { (void)GuildMember::from_data({{"user", {{"id", "1"}}}}); }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // nlohmann's own exceptions do not derive from std::invalid_argument, so a row also fails
        // if a raw library error escapes from from_data.
        EXPECT_THROW(row.parse(), std::invalid_argument);
    }
}

TEST(GuildModel, FieldsTextFormAndIcon) {
    // Declared first so that the override is in place for both the parsing and the icon_url()
    // calls further down.
    ScopedEnv cdn("CORVANE_CDN_URL", "https://cdn.test");
    const auto g = Guild::from_data(Json::parse(
        R"({"id": "77", "name": "Home", "icon": "a_12", "owner_id": "5", "member_count": 3})"));
    EXPECT_EQ(g.owner_id, 5u);
    EXPECT_EQ(g.member_count, 3);
    EXPECT_FALSE(g.unavailable);
    EXPECT_EQ(g.to_string(), "Home");
    // The "a_" prefix of the icon hash selects .gif; the hash "ab" in the table below gets .png.
    EXPECT_EQ(g.icon_url(), "https://cdn.test/icons/77/a_12.gif");

    struct Row {
        const char* name;
        const char* json;
        const char* text;
        std::optional<std::string> icon;
    };
    // An empty name is treated like a missing one, and both fall back to "Guild(77)". An empty
    // icon likewise gives no URL at all, not one with an empty file name.
    const Row rows[] = {
        {"empty name", R"({"id": "77", "name": "", "icon": "ab"})", "Guild(77)",
         "https://cdn.test/icons/77/ab.png"},
        {"no name", R"({"id": "77", "icon": ""})", "Guild(77)", std::nullopt},
        {"unavailable stub", R"({"id": "77", "unavailable": true})", "Guild(77)", std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto r = Guild::from_data(Json::parse(row.json));
        EXPECT_EQ(r.to_string(), row.text);
        EXPECT_EQ(r.icon_url(), row.icon);
    }
}

// Unlike channels, two guilds with the same id are unequal once the name or the client pointer
// differs. The copy changes just the name, so that alone must cause the first mismatch.
TEST(GuildModel, EqualityComparesEveryFieldAndTheReference) {
    const Json data = Json::parse(R"({"id": "1", "name": "a"})");
    const auto a = Guild::from_data(data, fake_http(1));
    auto renamed = a;
    renamed.name = "b";
    EXPECT_EQ(a, Guild::from_data(data, fake_http(1)));
    EXPECT_NE(a, renamed);
    EXPECT_NE(a, Guild::from_data(data, fake_http(2)));
}

TEST(RoleModel, ReadsFieldsAndGuildIdRules) {
    const auto r = Role::from_data(Json::parse(R"({"id": "10", "name": "Mod", "color": 255,
        "hoist": true, "position": 4, "permissions": "18446744073709551615", "managed": true,
        "mentionable": true, "guild_id": "3"})"));
    // The text holds the largest unsigned 64-bit value, which a parser going through a signed type
    // or a double could not keep exactly.
    EXPECT_EQ(r.permissions, UINT64_MAX);
    EXPECT_EQ(r.color, 255);
    EXPECT_EQ(r.guild_id, 3u);
    EXPECT_EQ(r.mention(), "<@&10>");
    EXPECT_EQ(r.to_string(), "Mod");

    struct Row {
        const char* name;
        const char* json;
        std::optional<std::uint64_t> override_id;
        std::optional<std::uint64_t> guild_id;
        bool is_default;
    };
    // A role is the default one when its id equals its guild id. With id 3 and a payload guild of
    // 9, an override of 3 replaces the 9 and makes it default, while an override of 0 counts as
    // not given, leaves 9 and makes it not default. Without any guild the answer is false.
    const Row rows[] = {
        {"override wins", R"({"id": "3", "guild_id": "9"})", 3, 3, true},
        {"zero override falls back", R"({"id": "3", "guild_id": "9"})", 0, 9, false},
        {"own member equals id", R"({"id": "3", "guild_id": "3"})", std::nullopt, 3, true},
        {"no guild at all", R"({"id": "3"})", std::nullopt, std::nullopt, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto role = Role::from_data(Json::parse(row.json), nullptr, row.override_id);
        EXPECT_EQ(role.guild_id, row.guild_id);
        EXPECT_EQ(role.is_default(), row.is_default);
    }
    // Permissions are accepted as a number as well as text. A missing name becomes an empty string
    // here, where a channel's would have no value.
    const auto defaults = Role::from_data({{"id", 1}, {"permissions", 8}});
    EXPECT_EQ(defaults.name, "");
    EXPECT_EQ(defaults.permissions, 8u);
    EXPECT_EQ(defaults.position, 0);
}

TEST(RoleModel, EqualByIdSortedByPosition) {
    std::vector<Role> roles;
    // Only the first pair spells out its type; the list's element type is deduced from it.
    // Positions run against the id order, so sorting by id would fail, and they are distinct
    // because std::sort does not keep the order of ties.
    for (auto [id, pos] : {std::pair{1, 5}, {2, 0}, {3, 2}})
        roles.push_back(Role::from_data({{"id", id}, {"position", pos}}));
    std::sort(roles.begin(), roles.end());
    EXPECT_EQ(roles[0].id, 2u);
    EXPECT_EQ(roles[1].id, 3u);
    EXPECT_EQ(roles[2].id, 1u);

    // Equality looks at the id while sorting looks at the position, so two equal roles can still
    // sort apart. The hash must ignore name and position too, to agree with equality.
    auto renamed = roles[0];
    renamed.name = "other";
    renamed.position = 99;
    EXPECT_EQ(renamed, roles[0]);
    EXPECT_EQ(std::hash<Role>{}(renamed), std::hash<Role>{}(roles[0]));
}

// The third argument supplies the guild id, which the payload does not carry. The role list mixes
// text and numeric ids, and a missing "available" counts as true.
TEST(EmojiModel, FieldsAndTextForms) {
    const auto e = Emoji::from_data(
        Json::parse(R"({"id": "7", "name": "wave", "animated": true, "roles": ["1", 2]})"),
        nullptr, 5);
    EXPECT_EQ(e.to_string(), "<a:wave:7>");
    EXPECT_EQ(e.roles, (std::vector<std::uint64_t>{1, 2}));
    EXPECT_EQ(e.guild_id, 5u);
    EXPECT_TRUE(e.available);

    auto still = Emoji::from_data(Json::parse(R"({"id": 7, "name": "wave", "available": false})"));
    EXPECT_EQ(still.to_string(), "<:wave:7>");
    EXPECT_FALSE(still.available);
    EXPECT_FALSE(still.guild_id);
    // The two emojis share id and name but differ in four other fields. Those are then aligned by
    // hand until the objects are equal, which shows that equality looks past the id.
    EXPECT_NE(e, still);
    still.animated = true;
    still.available = true;
    still.guild_id = 5;
    still.roles = {1, 2};
    EXPECT_EQ(e, still);
}

TEST(MemberModel, ReadsFieldsAndDerivedValues) {
    // nullopt in place of a value leaves the variable unset, so the avatar URL must start with
    // DEFAULT_CDN_URL even if the caller's environment defines another.
    ScopedEnv cdn("CORVANE_CDN_URL", std::nullopt);
    const auto m = GuildMember::from_data(Json::parse(R"({
        "user": {"id": "21", "username": "user", "global_name": "Global"},
        "nick": "Nick", "avatar": "a_99", "banner": "bb", "accent_color": 7,
        "roles": ["4", 5], "joined_at": "2020-01-01T00:00:00+00:00", "join_source_type": 1,
        "source_invite_code": "abc", "inviter_id": "0", "mute": true, "deaf": false,
        "communication_disabled_until": null})"));
    EXPECT_EQ(m.roles, (std::vector<std::uint64_t>{4, 5}));
    // The text "0" is a real id here as well: an optional without a value would not compare equal
    // to 0u.
    EXPECT_EQ(m.inviter_id, 0u);
    EXPECT_TRUE(m.mute);
    EXPECT_FALSE(m.communication_disabled_until);
    EXPECT_FALSE(m.guild_id());
    EXPECT_TRUE(m.has_role(5));
    EXPECT_FALSE(m.has_role(6));
    EXPECT_EQ(m.mention(), "<@21>");
    // The path is made of the user's id and the member's own avatar hash, with the same "a_" to
    // .gif rule as guild icons.
    EXPECT_EQ(m.guild_avatar_url(), std::string(DEFAULT_CDN_URL) + "/guilds/avatars/21/a_99.gif");
    EXPECT_EQ(m.to_string(), "Nick");
}

TEST(MemberModel, DisplayNameFallsBackPastEmptyTexts) {
    struct Row {
        const char* name;
        const char* json;
        const char* display;
    };
    // The order is nick, then global_name, then username, and an empty text is skipped like a null
    // one. With nick "" and global_name "g" the result is "g"; if that is empty as well, the
    // username "u" is used.
    const Row rows[] = {
        {"nick", R"({"user": {"id": "1", "username": "u", "global_name": "g"}, "nick": "n"})", "n"},
        {"empty nick", R"({"user": {"id": "1", "username": "u", "global_name": "g"}, "nick": ""})", "g"},
        {"empty nick, no global", R"({"user": {"id": "1", "username": "u"}, "nick": ""})", "u"},
        {"null nick, empty global",
         R"({"user": {"id": "1", "username": "u", "global_name": ""}, "nick": null})", "u"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(GuildMember::from_data(Json::parse(row.json)).display_name(), row.display);
    }
}

TEST(MemberModel, EqualityComparesEveryFieldAndTheReference) {
    const Json data = Json::parse(R"({"user": {"id": "1", "username": "u"}, "roles": ["2"]})");
    const auto a = GuildMember::from_data(data, fake_http(1));
    auto other = a;
    other.roles.push_back(3);
    EXPECT_EQ(a, GuildMember::from_data(data, fake_http(1)));
    EXPECT_NE(a, other);
    // Parsed from the same JSON but without a client, the member is still unequal, because a null
    // pointer differs from fake_http(1).
    EXPECT_NE(a, GuildMember::from_data(data));
}

}  // namespace
}  // namespace corvane
