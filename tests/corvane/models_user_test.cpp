/*
 * Checks how user and profile records are read from JSON and what is derived from them: names,
 * mention text, image URLs, equality and the debug form. The user tests start from from_data or
 * from a User filled in by hand, and the profile tests go through a nested user object. Tests that
 * compare full URLs first fix the CDN environment variables through ScopedEnv, so the result does
 * not depend on the settings of the machine.
 */
#include "corvane/models/user.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>
#include <unordered_set>

#include "corvane/models/cdn.hpp"
#include "corvane/models/profile.hpp"
#include "support/scoped_env.hpp"

namespace corvane {
namespace {

using Json = nlohmann::ordered_json;
using testing_support::ScopedEnv;

TEST(UserModel, ReadsEveryMemberAndDefaults) {
    const auto full = User::from_data(Json::parse(R"({
        "id": "80351110224678912", "username": "nelly", "discriminator": "1337",
        "global_name": "Nelly", "avatar": "8342729096ea3675442027381ff50dfe",
        "avatar_color": "#ff0000", "bot": true, "flags": 64, "bio": "hi",
        "banner": "a_b4", "banner_color": 16711680})"));
    // This id is larger than 2^53, so it has to be read from the text as an integer; a double
    // cannot hold every integer of that size.
    EXPECT_EQ(full.id, 80351110224678912u);
    EXPECT_EQ(full.username, "nelly");
    EXPECT_EQ(full.discriminator, "1337");
    EXPECT_EQ(full.global_name, "Nelly");
    EXPECT_EQ(full.avatar_hash, "8342729096ea3675442027381ff50dfe");
    EXPECT_EQ(full.avatar_color, "#ff0000");
    EXPECT_TRUE(full.bot);
    EXPECT_EQ(full.flags, 64);
    EXPECT_EQ(full.bio, "hi");
    EXPECT_EQ(full.banner_hash, "a_b4");
    // 16711680 is 0xFF0000: the banner colour is a number, while avatar_color stays text.
    EXPECT_EQ(full.banner_color, 16711680);

    // The id may be a JSON number as well as text, and a null member counts as absent.
    const auto bare = User::from_data(Json::parse(R"({"id": 5, "username": "x", "avatar": null})"));
    EXPECT_EQ(bare.id, 5u);
    EXPECT_FALSE(bare.discriminator);
    EXPECT_FALSE(bare.global_name);
    EXPECT_FALSE(bare.avatar_hash);
    // bot and flags fall back to false and 0 while the optional members stay empty, so a reader
    // cannot tell a missing flag from a false one.
    EXPECT_FALSE(bare.bot);
    EXPECT_EQ(bare.flags, 0);
    EXPECT_FALSE(bare.banner_color);
    EXPECT_EQ(bare._http, nullptr);
}

TEST(UserModel, RefusesRecordsItCannotIdentify) {
    struct Row {
        const char* name;
        const char* json;
    };
    // A record must be an object with a username and a non-negative decimal id. The different
    // failures share one exception type, so a caller needs a single handler.
    const Row rows[] = {
        {"no id", R"({"username": "x"})"},
        {"null id", R"({"id": null, "username": "x"})"},
        {"no username", R"({"id": "1"})"},
        {"id not decimal", R"({"id": "12ab", "username": "x"})"},
        {"negative id", R"({"id": -3, "username": "x"})"},
        {"id of another kind", R"({"id": [1], "username": "x"})"},
        {"not an object", R"([1, 2])"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_THROW((void)User::from_data(Json::parse(row.json)), std::invalid_argument);
    }
}

TEST(UserModel, DisplayNameMentionAndTextForm) {
    struct Row {
        const char* name;
        const char* json;
        const char* display;
    };
    // An empty global name is treated like a missing one; testing just for presence would make the
    // second row display nothing.
    const Row rows[] = {
        {"global name wins", R"({"id": "7", "username": "u", "global_name": "Global"})", "Global"},
        {"empty global name", R"({"id": "7", "username": "u", "global_name": ""})", "u"},
        {"no global name", R"({"id": "7", "username": "u"})", "u"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto u = User::from_data(Json::parse(row.json));
        // The three text forms must agree, while the mention is built from the id, so 7 gives <@7>
        // whatever the name is.
        EXPECT_EQ(u.display_name(), row.display);
        EXPECT_EQ(u.to_string(), row.display);
        std::ostringstream os;
        os << u;
        EXPECT_EQ(os.str(), row.display);
        EXPECT_EQ(u.mention(), "<@7>");
    }
}

TEST(UserModel, ImageUrlsFollowTheAnimatedPrefixAndTheConfiguredHosts) {
    // The configured host ends in a slash and the expected URLs have a single one after cdn, so
    // the trailing slash must not be doubled.
    ScopedEnv cdn("CORVANE_CDN_URL", "http://127.0.0.1:9/cdn/");
    ScopedEnv stat("CORVANE_STATIC_CDN_URL", std::nullopt);
    struct Row {
        const char* name;
        std::optional<std::string> hash;
        std::optional<std::string> avatar;
        std::optional<std::string> banner;
    };
    // In the hostile row the slash becomes %2F and the question mark %3F, which keeps the hash
    // inside one segment; the dots stay as they are.
    const Row rows[] = {
        {"animated", "a_ff", "http://127.0.0.1:9/cdn/avatars/42/a_ff.gif",
         "http://127.0.0.1:9/cdn/banners/42/a_ff.gif"},
        {"static", "ab12", "http://127.0.0.1:9/cdn/avatars/42/ab12.png",
         "http://127.0.0.1:9/cdn/banners/42/ab12.png"},
        {"a_ not at the start", "ba_1", "http://127.0.0.1:9/cdn/avatars/42/ba_1.png",
         "http://127.0.0.1:9/cdn/banners/42/ba_1.png"},
        // A hash is a path segment: it must not be able to walk to another path.
        {"hostile hash", "../x?y", "http://127.0.0.1:9/cdn/avatars/42/..%2Fx%3Fy.png",
         "http://127.0.0.1:9/cdn/banners/42/..%2Fx%3Fy.png"},
        {"empty", "", std::nullopt, std::nullopt},
        {"absent", std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The same hash goes into avatar and banner, so both are held to one rule: a leading a_
        // gives gif, other text gives png, and an empty or absent hash gives no URL.
        User u;
        u.id = 42;
        u.avatar_hash = row.hash;
        u.banner_hash = row.hash;
        EXPECT_EQ(u.avatar_url(), row.avatar);
        EXPECT_EQ(u.banner_url(), row.banner);
    }
}

TEST(UserModel, DefaultAvatarIsIdModuloSix) {
    ScopedEnv stat("CORVANE_STATIC_CDN_URL", std::nullopt);
    User u;
    // 12 % 6 is 0, 13 % 6 is 1 and 17 % 6 is 5, which covers the lowest and the highest index.
    for (auto [id, index] : {std::pair{12u, 0}, {13u, 1}, {17u, 5}}) {
        u.id = id;
        EXPECT_EQ(u.default_avatar_url(),
                  std::string(DEFAULT_STATIC_CDN_URL) + "/avatars/" + std::to_string(index) + ".png");
    }
    // The id is still 17 from the last pass of the loop, hence 5.png. The same User now answers
    // with the new host, so the variable must not be cached at first use.
    ScopedEnv override_host("CORVANE_STATIC_CDN_URL", "http://static.test");
    EXPECT_EQ(u.default_avatar_url(), "http://static.test/avatars/5.png");
}

TEST(UserModel, IdentityIsTheIdAlone) {
    const auto a = User::from_data(Json::parse(R"({"id": "9", "username": "a"})"));
    const auto b = User::from_data(Json::parse(R"({"id": 9, "username": "b", "bot": true})"));
    const auto c = User::from_data(Json::parse(R"({"id": "10", "username": "a"})"));
    // a and b differ in name, bot flag and the JSON type of the id, yet are equal; a and c share a
    // name and are not.
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);
    // Equal users must also have equal hashes, otherwise the set could keep both a and b and hold
    // three entries.
    const std::unordered_set<User> set{a, b, c};
    EXPECT_EQ(set.size(), 2u);
}

TEST(UserModel, DebugFormListsFieldsInOrderAndQuotesText) {
    const auto u = User::from_data(
        Json::parse(R"({"id": "3", "username": "line\nbreak", "global_name": null, "flags": 2})"));
    // The JSON parser turns the \n into a real line break, and the debug form must escape it again
    // so that the text stays on one line. Absent members print as null without quotes, which keeps
    // them apart from quoted text.
    EXPECT_EQ(u.repr(),
              "User(id=3, username=\"line\\nbreak\", discriminator=null, global_name=null, "
              "avatar_hash=null, avatar_color=null, bot=false, flags=2, bio=null, "
              "banner_hash=null, banner_color=null)");
}

TEST(UserProfileModel, ReadsNestedAndTopLevelMembers) {
    ScopedEnv cdn("CORVANE_CDN_URL", std::nullopt);
    // The bio, pronouns, banner and colours come from user_profile, the premium members from the
    // top level, and the id and names from user.
    const auto p = UserProfile::from_data(Json::parse(R"({
        "user": {"id": "11", "username": "pat", "global_name": "Pat"},
        "user_profile": {"bio": "b", "pronouns": "they", "banner": "a_1", "banner_color": 5,
                         "accent_color": 6},
        "premium_type": 2, "premium_since": "2021-01-01T00:00:00.000+00:00",
        "premium_lifetime_sequence": 3})"));
    EXPECT_EQ(p.user.id, 11u);
    EXPECT_EQ(p.bio, "b");
    EXPECT_EQ(p.pronouns, "they");
    EXPECT_EQ(p.banner_color, 5);
    EXPECT_EQ(p.accent_color, 6);
    EXPECT_EQ(p.premium_since, "2021-01-01T00:00:00.000+00:00");
    EXPECT_EQ(p.premium_lifetime_sequence, 3);
    EXPECT_TRUE(p.is_premium());
    // Joins the banner hash a_1 from user_profile with the id 11 from user; the a_ prefix selects
    // gif.
    EXPECT_EQ(p.banner_url(), std::string(DEFAULT_CDN_URL) + "/banners/11/a_1.gif");
    EXPECT_EQ(p.to_string(), "Pat");
}

TEST(UserProfileModel, WithoutProfileObjectOnlyTopLevelFieldsAreRead) {
    struct Row {
        const char* name;
        const char* json;
        bool premium;
    };
    // A premium_type of 0 and a missing one both mean not premium; 1, and 2 in the test above,
    // mean premium.
    const Row rows[] = {
        {"premium type 0", R"({"user": {"id": "1", "username": "u"}, "premium_type": 0})", false},
        {"no premium type", R"({"user": {"id": "1", "username": "u"}})", false},
        {"premium type 1", R"({"user": {"id": "1", "username": "u"}, "premium_type": 1})", true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto p = UserProfile::from_data(Json::parse(row.json));
        EXPECT_EQ(p.is_premium(), row.premium);
        EXPECT_FALSE(p.bio);
        EXPECT_FALSE(p.banner);
        // With no banner hash the result is empty, not a URL that lacks its last part.
        EXPECT_FALSE(p.banner_url());
    }
    // The nested user is required, since the profile takes its id from there.
    EXPECT_THROW((void)UserProfile::from_data(Json::parse(R"({"premium_type": 1})")),
                 std::invalid_argument);
}

}  // namespace
}  // namespace corvane
