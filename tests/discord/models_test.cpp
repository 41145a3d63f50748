/*
 * Feeds hand-written JSON to the from_data functions of the models and compares the fields and
 * image URLs they read, without any network. Message tests parse a fresh copy of one of two sample
 * payloads, then change or erase members before reading it, so no change reaches another test.
 * Many cases are rows of a table, run in one loop with the row's name in the failure text. Towards
 * the end a generic check walks a sample, sets one member at a time to null or removes it, and
 * requires both forms to read alike.
 */
#include "discord/models/message.hpp"

#include <gtest/gtest.h>

#include "support/sample_embed.hpp"

#include <optional>
#include <string>
#include <vector>

#include "discord/errors.hpp"
#include "discord/models/emoji.hpp"
#include "discord/models/guild.hpp"
#include "discord/models/role.hpp"
#include "discord/models/sticker.hpp"

namespace {

using nlohmann::json;

// The three hosts differ so that a URL built from the wrong base fails its comparison. The tests
// below expect cdn.test for avatars, icons, banners, emojis and PNG stickers, and media.test for
// GIF stickers alone.
const discord::Endpoints E{"http://api.test/api/v10", "http://cdn.test", "http://media.test"};

// A forward as Discord sends it: no content of its own, flag 1 << 14, a type-1 reference and
// the forwarded message inside "message_snapshots" without any author.
const char* FORWARD = R"({
  "id": "1191500000000000001", "channel_id": "1191168960364544001", "type": 0, "content": "",
  "author": {"id": "1191168918421504001", "username": "alice", "global_name": "Alice", "discriminator": "0",
             "avatar": null},
  "attachments": [], "embeds": [], "timestamp": "2024-01-02T00:00:00.000000+00:00", "flags": 16384,
  "message_reference": {"type": 1, "channel_id": "1191168960364544001", "message_id": "1191400000000000001",
                        "guild_id": "1191168914227200001"},
  "message_snapshots": [{"message": {"type": 0, "content": "Forwarded text", "embeds": [],
      "attachments": [{"id": "1191400000000000009", "filename": "image.png", "size": 21,
                       "url": "http://cdn.test/attachments/1/2/image.png?ex=1&hm=2&", "content_type": "image/png"}],
      "timestamp": "2024-01-01T00:00:00.000000+00:00", "edited_timestamp": null, "flags": 0}}]
})";

TEST(MessageModelTest, ForwardCarriesFlagReferenceAndSnapshot) {
    auto m = discord::Message::from_data(json::parse(FORWARD), E);
    EXPECT_TRUE(m.flags.forwarded());
    EXPECT_EQ(m.flags.value, 16384u);
    // The text of a forward is not lifted into the message itself: content stays empty and the
    // words are reached only through message_snapshots. Code that reads content alone sees an
    // empty message.
    EXPECT_EQ(m.content, "");
    ASSERT_TRUE(m.reference);
    EXPECT_EQ(m.reference->type, discord::MessageReferenceType::FORWARD);
    // Ids arrive as JSON text and are held as 64-bit integers, so all nineteen digits must come
    // through exactly.
    EXPECT_EQ(m.reference->message_id, 1191400000000000001ULL);
    ASSERT_EQ(m.message_snapshots.size(), 1u);
    EXPECT_EQ(m.message_snapshots[0].content, "Forwarded text");
    ASSERT_EQ(m.message_snapshots[0].attachments.size(), 1u);
    EXPECT_EQ(m.message_snapshots[0].attachments[0].filename, "image.png");
    EXPECT_FALSE(m.thread);
}

TEST(MessageModelTest, PlainReplyWithThreadAndOtherFlags) {
    auto data = json::parse(FORWARD);
    // 4 is 1 << 2, so bit 14, the one forwarded() depends on, is clear.
    data["flags"] = 4;  // SUPPRESS_EMBEDS only: not a forward
    data.erase("message_snapshots");
    data["content"] = "Ünïcödé 🎉";
    // The assignment replaces the whole reference object, so the type 1 of the sample goes away
    // together with its channel and server ids. A reference with nothing but a message id must
    // still be read, and a missing type gives DEFAULT.
    data["message_reference"] = {{"message_id", "1191400000000000001"}};  // no "type": a reply
    data["thread"] = {{"id", "1191500000000000001"}, {"type", 11}, {"name", "Side talk"},
                      {"parent_id", "1191168960364544001"}};
    auto m = discord::Message::from_data(data, E);
    EXPECT_FALSE(m.flags.forwarded());
    EXPECT_TRUE(m.message_snapshots.empty());
    EXPECT_EQ(m.content, "Ünïcödé 🎉");
    ASSERT_TRUE(m.reference);
    EXPECT_EQ(m.reference->type, discord::MessageReferenceType::DEFAULT);
    ASSERT_TRUE(m.thread);
    EXPECT_TRUE(m.thread->is_thread());
    EXPECT_EQ(m.thread->name, "Side talk");
    // The thread does have a parent_id here, so an empty category_id() comes from its type 11 and
    // not from missing data.
    EXPECT_FALSE(m.thread->category_id());  // a thread's parent is a channel, not a category
}

// A poll that has closed, in a message that mentions a user and a role: the members a copy
// needs to write mentions and the poll out as text.
const char* POLL_WITH_MENTIONS = R"({
  "id": "1191500000000000003", "channel_id": "1191168960364544001", "type": 0,
  "content": "<@1191168922615808001> <@&1191168935198720002> vote!",
  "author": {"id": "1191168918421504001", "username": "alice", "global_name": "Alice", "discriminator": "0",
             "avatar": null},
  "attachments": [], "embeds": [], "timestamp": "2024-01-02T00:00:00.000000+00:00", "flags": 0,
  "mentions": [{"id": "1191168922615808001", "username": "bob", "global_name": null, "discriminator": "0",
                "avatar": null}],
  "mention_roles": ["1191168935198720002"],
  "poll": {"question": {"text": "Lunch?"},
           "answers": [{"answer_id": 1, "poll_media": {"text": "Pizza", "emoji": {"id": null, "name": "🍕"}}},
                       {"answer_id": 2, "poll_media": {"text": "Soup", "emoji": {"id": "5", "name": "bowl"}}},
                       {"answer_id": 3, "poll_media": {"text": "Nothing"}}],
           "expiry": "2024-01-03T00:00:00.000000+00:00", "allow_multiselect": false, "layout_type": 1,
           "results": {"is_finalized": true,
                       "answer_counts": [{"id": 1, "count": 3, "me_voted": false},
                                         {"id": 2, "count": 1, "me_voted": false}]}}
})";

TEST(MessageModelTest, KindMentionsAndAClosedPoll) {
    auto m = discord::Message::from_data(json::parse(POLL_WITH_MENTIONS), E);
    EXPECT_EQ(m.type, 0);
    ASSERT_EQ(m.mentions.size(), 1u);
    EXPECT_EQ(m.mentions[0].id, 1191168922615808001ULL);
    // The payload has a null global_name for this user, so display_name() falls back to the
    // username.
    EXPECT_EQ(m.mentions[0].display_name(), "bob");
    EXPECT_EQ(m.mention_roles, std::vector<std::uint64_t>{1191168935198720002ULL});
    ASSERT_TRUE(m.poll);
    EXPECT_EQ(m.poll->question, "Lunch?");
    EXPECT_TRUE(m.poll->finalized);
    ASSERT_EQ(m.poll->answers.size(), 3u);
    // The emoji's id tells the two kinds apart: null in the payload becomes nullopt for a Unicode
    // emoji, whose name is the character itself, while the custom one in the next answer has id 5.
    // The last number is the vote count, matched from answer_counts by the answer's id.
    EXPECT_EQ(m.poll->answers[0], (discord::PollAnswer{1, "Pizza", discord::PollEmoji{std::nullopt, "🍕", false}, 3}));
    EXPECT_EQ(m.poll->answers[1], (discord::PollAnswer{2, "Soup", discord::PollEmoji{5, "bowl", false}, 1}));
    // Absent from the counts: nobody voted for it.
    EXPECT_EQ(m.poll->answers[2], (discord::PollAnswer{3, "Nothing", std::nullopt, 0}));

    // Without results the votes are unknown, which is nullopt, and not zero. Compare the third
    // answer above: there the results exist but leave the answer out, so its count is a real 0.
    // Code that shows or copies a poll has to keep these two cases apart.
    auto running = json::parse(POLL_WITH_MENTIONS);
    running["poll"].erase("results");
    running["type"] = 46;
    m = discord::Message::from_data(running, E);
    EXPECT_EQ(m.type, 46);
    EXPECT_FALSE(m.poll->finalized);
    EXPECT_EQ(m.poll->answers[0].votes, std::nullopt);
}

TEST(MessageModelTest, CreationTimeComesFromTheId) {
    // 175928847299117063 is the example snowflake of Discord's documentation: 2016-04-30 11:18:25.796 UTC.
    EXPECT_EQ(discord::format_timestamp(discord::snowflake_time(175928847299117063ULL)), "2016-04-30T11:18:25.796+00:00");
    // The bits of an id above the lowest 22 count milliseconds since the start of 2015, so id 0
    // gives that starting moment. The id above gives 175928847299117063 >> 22 = 41944705796
    // milliseconds after it. The fraction is written with three digits even when it is zero.
    EXPECT_EQ(discord::format_timestamp(discord::snowflake_time(0)), "2015-01-01T00:00:00.000+00:00");
}

// A continued copy reads its stored times back and turns them into the first id of that
// millisecond; any other text must be refused, not misread.
TEST(MessageModelTest, StoredTimesReadBackIntoTheFirstIdOfTheirMillisecond) {
    const std::uint64_t id = 175928847299117063ULL;
    const auto at = discord::parse_timestamp(discord::format_timestamp(discord::snowflake_time(id)));
    ASSERT_TRUE(at);
    EXPECT_EQ(*at, discord::snowflake_time(id));
    // Shifting right and back left by 22 clears the low bits, which tell ids of the same
    // millisecond apart. Here 175928847299117063 loses 131079 and becomes 175928847298985984. A
    // time therefore gives a lower bound for the ids of its millisecond, not the id it was taken
    // from.
    EXPECT_EQ(discord::first_snowflake_at(*at), id >> 22 << 22);
    EXPECT_EQ(discord::first_snowflake_at(discord::snowflake_time(0)), 0u);
    // Only the form that format_timestamp writes may be read. The refused texts are an empty one,
    // one without the T, the fraction and the offset, one with Z in place of +00:00, a day that
    // February lacks, hour 24, and a letter among the milliseconds.
    for (const char* text : {"", "2016-04-30 11:18:25", "2016-04-30T11:18:25.796Z", "2016-02-30T11:18:25.796+00:00",
                             "2016-04-30T24:18:25.796+00:00", "2016-04-30T11:18:25.79x+00:00"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(discord::parse_timestamp(text));
    }
}

TEST(MessageModelTest, MalformedIdsFailClearly) {
    auto data = json::parse(FORWARD);
    // The text starts with digits on purpose: a number parser that stops at the first other
    // character would return 12 and accept it.
    data["id"] = "12ab";
    EXPECT_THROW(discord::Message::from_data(data, E), discord::DiscordException);
    // The id is made valid again so that the second failure can come only from the missing author.
    // That check accepts an exception of whatever type, while the malformed id must give a
    // DiscordException.
    data["id"] = "1";
    data.erase("author");
    EXPECT_ANY_THROW(discord::Message::from_data(data, E));
}

// Embeds and stickers as a message carries them: a bot's rich card, a link preview, stickers of
// each format. Nulls read as defaults; one element that cannot be read is left out alone.
TEST(MessageModelTest, EmbedsAndStickerItems) {
    const json rich = json::parse(R"({"type": "rich", "title": "Build #12", "description": "All green",
        "url": "https://ci.test/12", "color": 5763719, "timestamp": "2024-01-02T03:04:05.000000+00:00",
        "author": {"name": "CI", "url": "https://ci.test", "icon_url": "https://ci.test/i.png"},
        "footer": {"text": "took 3m", "icon_url": "https://ci.test/f.png"},
        "fields": [{"name": "Tests", "value": "812", "inline": true}, {"name": "Coverage", "value": "91%"}],
        "image": {"url": "https://ci.test/chart.png", "width": 10}, "thumbnail": {"url": "https://ci.test/t.png"}})");
    // The rows compare the embed read from the JSON above with this object, which is built in
    // support/sample_embed.hpp. The two describe the same card, so a member changed in one has to
    // be changed in the other.
    const discord::Embed full = testing_support::full_sample_embed();
    discord::Embed preview;
    preview.type = "article";
    preview.title = "A page";
    preview.url = "https://news.test/a";
    discord::Embed bare;  // an embed of nulls: every member at its default, still rich

    // The two JSON values go into the message as they are, and the other two members are what must
    // come out. A nullptr there becomes a JSON null in place of the array, not an absent member.
    struct Row {
        const char* name;
        json embeds;
        json sticker_items;
        std::vector<discord::Embed> read_embeds;
        std::vector<std::pair<std::string, discord::StickerFormat>> read_stickers;
    };
    // Leaving out works per element. Of the four embeds in the unreadable row, a numeric title, a
    // bare string and fields given as text each drop only their own embed, and the rich one
    // between them survives. Of the four stickers in the last row, those with a null id, no id or
    // a bare 7 are dropped, while the one with a valid id stays although its name and format are
    // null: it reads as an empty name and UNKNOWN.
    const std::vector<Row> rows = {
        {"none at all", nullptr, nullptr, {}, {}},
        {"a rich embed, every member", json::array({rich}), json::array(), {full}, {}},
        {"a link preview keeps its type", json::array({{{"type", "article"}, {"title", "A page"},
                                                        {"url", "https://news.test/a"}}}),
         nullptr, {preview}, {}},
        {"nulls read as defaults", json::array({{{"type", nullptr}, {"title", nullptr}, {"color", nullptr},
                                                 {"author", nullptr}, {"footer", {{"text", nullptr}}},
                                                 {"fields", nullptr}, {"image", nullptr}}}),
         nullptr, {bare}, {}},
        {"an unreadable embed is left out alone", json::array({{{"title", 5}}, rich, "text", {{"fields", "x"}}}),
         nullptr, {full}, {}},
        {"stickers of each format", nullptr,
         json::array({{{"id", "71"}, {"name", "wave"}, {"format_type", 1}},
                      {{"id", "72"}, {"name", "spin"}, {"format_type", 2}},
                      {{"id", "73"}, {"name", "vector"}, {"format_type", 3}},
                      {{"id", "74"}, {"name", "loop"}, {"format_type", 4}}}),
         {}, {{"wave", discord::StickerFormat::PNG}, {"spin", discord::StickerFormat::APNG},
              {"vector", discord::StickerFormat::LOTTIE}, {"loop", discord::StickerFormat::GIF}}},
        {"an unreadable sticker is left out alone", nullptr,
         json::array({{{"id", nullptr}, {"name", "lost"}}, {{"name", "no id"}}, 7,
                      {{"id", "75"}, {"name", nullptr}, {"format_type", nullptr}}}),
         {}, {{"", discord::StickerFormat::UNKNOWN}}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto data = json::parse(FORWARD);
        data.erase("message_snapshots");
        data["embeds"] = row.embeds;
        data["sticker_items"] = row.sticker_items;
        const auto m = discord::Message::from_data(data, E);
        EXPECT_EQ(m.embeds, row.read_embeds);
        // Stickers are reduced to name and format, the parts the rows list, so their ids and URLs
        // are not compared here. Order counts: the list must come out as the payload had it.
        std::vector<std::pair<std::string, discord::StickerFormat>> stickers;
        for (const auto& s : m.sticker_items) stickers.emplace_back(s.name, s.format_type);
        EXPECT_EQ(stickers, row.read_stickers);
    }
    EXPECT_TRUE(full.is_rich());
    EXPECT_FALSE(preview.is_rich());
}

struct UserRow {
    const char* name;
    json data;
    std::string display_name;
    std::string avatar_url;
};

TEST(UserModelTest, DisplayNameAndAvatarRules) {
    const std::uint64_t id = 1191168918421504001ULL;
    // A user without an avatar and with discriminator 0 gets one of six default pictures, chosen
    // by the id's time part. For this id that is 283996801000 % 6 = 4.
    const auto index = std::to_string((id >> 22) % 6);
    // The name is the global name when it is there and not empty, else the username. The picture
    // is the user's own when avatar holds a hash, as .gif if the hash starts with a_ and as .png
    // otherwise. Without a hash, an old-style discriminator picks the default picture modulo 5:
    // 1234 % 5 = 4 and 0005 gives 5 % 5 = 0. An absent avatar counts like a null one.
    const std::vector<UserRow> rows = {
        {"global name wins", {{"id", std::to_string(id)}, {"username", "alice"}, {"global_name", "Alice"},
                              {"discriminator", "0"}, {"avatar", "abc"}},
         "Alice", "http://cdn.test/avatars/1191168918421504001/abc.png"},
        {"empty global name falls back", {{"id", std::to_string(id)}, {"username", "alice"}, {"global_name", ""},
                                          {"discriminator", "0"}, {"avatar", nullptr}},
         "alice", "http://cdn.test/embed/avatars/" + index + ".png"},
        {"null global name falls back", {{"id", std::to_string(id)}, {"username", "bob"}, {"global_name", nullptr},
                                         {"discriminator", "0"}},
         "bob", "http://cdn.test/embed/avatars/" + index + ".png"},
        {"animated avatar is a gif", {{"id", std::to_string(id)}, {"username", "a"}, {"avatar", "a_f00"}},
         "a", "http://cdn.test/avatars/1191168918421504001/a_f00.gif"},
        {"legacy discriminator picks modulo 5", {{"id", std::to_string(id)}, {"username", "carol"},
                                                 {"discriminator", "1234"}, {"avatar", nullptr}},
         "carol", "http://cdn.test/embed/avatars/4.png"},
        {"discriminator 0005", {{"id", "1"}, {"username", "dan"}, {"discriminator", "0005"}},
         "dan", "http://cdn.test/embed/avatars/0.png"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto u = discord::User::from_data(row.data, E);
        EXPECT_EQ(u.display_name(), row.display_name);
        EXPECT_EQ(u.display_avatar.url, row.avatar_url);
    }
}

TEST(AssetUrlTest, StickersEmojisIconsAndBanners) {
    struct Row {
        const char* name;
        int format;
        std::optional<std::string> url;
    };
    // The format decides both host and extension. An APNG is served under .png like a plain PNG, a
    // GIF comes from the media host, and a Lottie animation has no image file, so its URL is
    // nullopt and callers must check before using it.
    const std::vector<Row> stickers = {
        {"png on the cdn", 1, "http://cdn.test/stickers/77.png"},
        {"apng on the cdn as png", 2, "http://cdn.test/stickers/77.png"},
        {"lottie has no image", 3, std::nullopt},
        {"gif only on the media host", 4, "http://media.test/stickers/77.gif"},
    };
    for (const auto& row : stickers) {
        SCOPED_TRACE(row.name);
        auto s = discord::Sticker::from_data(json{{"id", "77"}, {"name", "s"}, {"format_type", row.format}}, E);
        EXPECT_EQ(s.url, row.url);
    }
    // The API description allows a null format; this client may meet a number it does not
    // know. Either is one sticker without an image, told apart from a Lottie animation.
    struct FormatRow {
        const char* name;
        json format;
        discord::StickerFormat read_as;
    };
    // Nothing is converted or guessed: the text "1" is not taken for format 1, and zero is not
    // taken for an absent format. The Lottie row has no URL either, so format_type is the only way
    // to tell it from an unknown format.
    const FormatRow formats[] = {
        {"null", nullptr, discord::StickerFormat::UNKNOWN},
        {"a number not known yet", 9, discord::StickerFormat::UNKNOWN},
        {"zero", 0, discord::StickerFormat::UNKNOWN},
        {"text", "1", discord::StickerFormat::UNKNOWN},
        {"lottie", 3, discord::StickerFormat::LOTTIE},
    };
    for (const auto& row : formats) {
        SCOPED_TRACE(row.name);
        auto s = discord::Sticker::from_data(json{{"id", "77"}, {"name", "s"}, {"format_type", row.format}}, E);
        EXPECT_EQ(s.format_type, row.read_as);
        EXPECT_FALSE(s.url);
    }
    // Here null and absent differ: a null format_type gives UNKNOWN, an absent one PNG. A sticker
    // therefore does not follow the rule that expect_nulls_read_as_absent checks for the models
    // further down.
    EXPECT_EQ(discord::Sticker::from_data(json{{"id", "77"}, {"name", "s"}}, E).format_type, discord::StickerFormat::PNG)
        << "an absent format is the plain image it always meant";
    // For an emoji the animated member chooses between .png and .gif. Guild icons and banners
    // below have no such member, and the a_ at the start of their hash decides.
    EXPECT_EQ(discord::Emoji::from_data(json{{"id", "5"}, {"name", "e"}}, E).url, "http://cdn.test/emojis/5.png");
    EXPECT_EQ(discord::Emoji::from_data(json{{"id", "5"}, {"name", "e"}, {"animated", true}}, E).url,
              "http://cdn.test/emojis/5.gif");

    auto g = discord::Guild::from_data(json{{"id", "9"}, {"name", "G"}, {"icon", "a_1"}, {"banner", "b2"}}, E);
    // ASSERT leaves the test when an image is missing; with EXPECT the next lines would
    // dereference an empty optional.
    ASSERT_TRUE(g.icon && g.banner);
    EXPECT_EQ(g.icon->url, "http://cdn.test/icons/9/a_1.gif");
    EXPECT_EQ(g.banner->url, "http://cdn.test/banners/9/b2.png");
    // Under .png the CDN serves only the first frame of an animated banner.
    auto animated = discord::Guild::from_data(json{{"id", "9"}, {"name", "G"}, {"banner", "a_b3"}}, E);
    ASSERT_TRUE(animated.banner);
    EXPECT_EQ(animated.banner->url, "http://cdn.test/banners/9/a_b3.gif");
    // The icon is null and the banner absent, and both must end as an empty optional instead of a
    // URL without a hash.
    auto bare = discord::Guild::from_data(json{{"id", "9"}, {"name", "G"}, {"icon", nullptr}}, E);
    EXPECT_FALSE(bare.icon);
    EXPECT_FALSE(bare.banner);
}

TEST(RoleModelTest, DefaultRoleIsTheOneWithTheServerId) {
    // The second argument is the server's id. A role counts as the default one when its own id
    // equals it, as 9 does here, and the name @everyone plays no part in what the admin role below
    // is compared on.
    auto everyone = discord::Role::from_data(json{{"id", "9"}, {"name", "@everyone"}}, 9);
    auto admin = discord::Role::from_data(
        json{{"id", "10"}, {"name", "Admin"}, {"color", 15158332}, {"hoist", true}, {"mentionable", true}}, 9);
    EXPECT_TRUE(everyone.is_default);
    EXPECT_FALSE(admin.is_default);
    EXPECT_EQ(admin.color, 15158332);
    EXPECT_TRUE(admin.hoist);
    EXPECT_TRUE(admin.mentionable);
    // Permissions are held as decimal text. A payload without them gives "0", not an empty string,
    // so the text can still be read as a number.
    EXPECT_EQ(admin.permissions, "0");
}

TEST(PermissionModelTest, RoleBitsAndChannelOverwritesKeepEveryBit) {
    // Bit 50 and above do not survive a double: the text must come through unchanged.
    auto role = discord::Role::from_data(json{{"id", "10"}, {"name", "Mod"}, {"permissions", "1125899906842624"}}, 9);
    // The value is 1 << 50. Comparing it as text shows that the digits were carried over
    // unchanged.
    EXPECT_EQ(role.permissions, "1125899906842624");

    auto channel = discord::Channel::from_data(json{
        {"id", "20"},
        {"name", "staff"},
        {"permission_overwrites",
         json::array({json{{"id", "9"}, {"type", 0}, {"allow", "0"}, {"deny", "1024"}},
                      json{{"id", "33"}, {"type", 1}, {"allow", 2048}, {"deny", nullptr}}})}});
    using discord::OverwriteType;
    // The second overwrite mixes the odd inputs: allow comes as the number 2048 and becomes the
    // text "2048", and a null deny becomes "0". Type 0 is a role and type 1 a member, so the same
    // id field can name either.
    EXPECT_EQ(channel.permission_overwrites,
              (std::vector<discord::PermissionOverwrite>{{9, OverwriteType::ROLE, "0", "1024"},
                                                        {33, OverwriteType::MEMBER, "2048", "0"}}));
    EXPECT_TRUE(discord::Channel::from_data(json{{"id", "21"}, {"name", "open"}}).permission_overwrites.empty());
    // A negative mask makes the whole channel unreadable. This is stricter than for embeds, where
    // a bad element is left out: a dropped overwrite would change who may see the channel without
    // a sign of it.
    EXPECT_THROW(discord::Channel::from_data(json{{"id", "22"}, {"permission_overwrites",
                                                               json::array({json{{"id", "9"}, {"allow", "0"}, {"deny", -1}}})}}),
                 discord::DiscordException);
}

TEST(ChannelModelTest, ReadsTheKindsFlagAndVoiceSettings) {
    struct Row {
        const char* name;
        json data;
        discord::ChannelType type;
        bool nsfw;
        std::optional<int> bitrate, user_limit;
    };
    // A limit of 0 that was sent stays 0, as in the stage channel, while a channel without the
    // member has nullopt. The nsfw flag has no such third state: absent reads as false.
    const Row rows[] = {
        {"a text channel: no voice settings", json{{"id", "1"}, {"type", 0}}, discord::ChannelType::GUILD_TEXT, false,
         std::nullopt, std::nullopt},
        {"an NSFW text channel", json{{"id", "1"}, {"type", 0}, {"nsfw", true}}, discord::ChannelType::GUILD_TEXT,
         true, std::nullopt, std::nullopt},
        {"a voice channel", json{{"id", "2"}, {"type", 2}, {"bitrate", 96000}, {"user_limit", 5}},
         discord::ChannelType::GUILD_VOICE, false, 96000, 5},
        {"a stage channel", json{{"id", "3"}, {"type", 13}, {"bitrate", 64000}, {"user_limit", 0}},
         discord::ChannelType::GUILD_STAGE_VOICE, false, 64000, 0},
        {"an announcement channel", json{{"id", "4"}, {"type", 5}}, discord::ChannelType::GUILD_ANNOUNCEMENT, false,
         std::nullopt, std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto c = discord::Channel::from_data(row.data);
        EXPECT_EQ(c.type, row.type);
        EXPECT_EQ(c.nsfw, row.nsfw);
        EXPECT_EQ(c.bitrate, row.bitrate);
        EXPECT_EQ(c.user_limit, row.user_limit);
    }
}

// Every member path of a sample payload, depth first: "/name", "/attachments/0/filename" ...
void member_paths(const json& value, const json::json_pointer& at, std::vector<json::json_pointer>& out) {
    // A member's path goes in before the paths inside it, and a plain value ends the walk. For
    // {"a": [{"id": 1}]} the result is "/a" and then "/a/0/id".
    if (value.is_object()) {
        for (const auto& [key, member] : value.items()) {
            out.push_back(at / key);
            member_paths(member, at / key, out);
        }
    } else if (value.is_array()) {
        // An element's own path, such as "/a/0", is not recorded. The caller erases by member
        // name, which nlohmann::json allows on an object but answers with an exception on an
        // array.
        for (std::size_t i = 0; i < value.size(); ++i) member_paths(value[i], at / i, out);
    }
}

// Discord's API description marks many members nullable. A null member must read exactly as
// an absent one (the model's default); only the members an object cannot do without (every
// id, a message's author) leave it unreadable either way.
template <class Parse>
void expect_nulls_read_as_absent(const char* model, const json& sample, Parse parse) {
    // The untouched sample must be readable first, or the failures expected below would prove
    // nothing. ASSERT returns from this function only, so the calling test goes on to its next
    // model.
    ASSERT_NO_THROW(parse(sample)) << model;
    std::vector<json::json_pointer> paths;
    member_paths(sample, json::json_pointer{}, paths);
    for (const auto& path : paths) {
        SCOPED_TRACE(std::string(model) + path.to_string());
        // Both variants start from a full copy of the sample, so exactly one member differs from
        // it in each round.
        json with_null = sample;
        with_null[path] = nullptr;
        json absent = sample;
        // For a top-level member such as "/name" the parent pointer is empty and refers to the
        // document itself, so the same line serves every depth.
        absent[path.parent_pointer()].erase(path.back());
        // The key is compared at every depth: "/id", "/thread/id" and "/mentions/0/id" are all
        // required, so a nested object without its id fails the whole message. Keys that merely
        // end in id, such as "guild_id", are optional. The author is required only at the top,
        // since a snapshot has none.
        const bool required = path.back() == "id" || path.to_string() == "/author";
        if (required) {
            EXPECT_ANY_THROW(parse(with_null));
            EXPECT_ANY_THROW(parse(absent));
            continue;
        }
        // An exception is caught here and recorded as a failure of this one path, so the remaining
        // members are still tried. The comparison uses the model's own equality, so a field that
        // equality leaves out is not checked.
        try {
            EXPECT_TRUE(parse(with_null) == parse(absent));
        } catch (const std::exception& e) {
            ADD_FAILURE() << "a null member made the object unreadable: " << e.what();
        }
    }
}

TEST(ChannelModelTest, ThreadsAndForumsCarryWhatPlacingAPostNeeds) {
    struct Row {
        const char* name;
        const char* data;
        std::optional<discord::ThreadMetadata> metadata;
        std::vector<std::uint64_t> applied;
        std::vector<discord::ForumTag> offered;
        bool forum;
    };
    // There are two levels of absence. Without thread_metadata the whole optional is empty, as for
    // the forum, while metadata without an archive_timestamp is present with nullopt for the time.
    // Types 15 and 16 both count as forums; a post inside one, type 11, does not.
    const Row rows[] = {
        {"an archived forum post with tags",
         R"({"id": "30", "type": 11, "name": "Crash", "parent_id": "15", "applied_tags": ["71", "72"],
             "thread_metadata": {"archived": true, "archive_timestamp": "2024-01-02T00:00:00.000000+00:00",
                                 "auto_archive_duration": 10080, "locked": false}})",
         discord::ThreadMetadata{true, "2024-01-02T00:00:00.000000+00:00"}, {71, 72}, {}, false},
        {"an active private thread", R"({"id": "31", "type": 12, "thread_metadata": {"archived": false}})",
         discord::ThreadMetadata{false, std::nullopt}, {}, {}, false},
        {"a forum offering tags",
         R"({"id": "15", "type": 15, "available_tags": [{"id": "71", "name": "Bug", "moderated": false,
             "emoji_id": null, "emoji_name": "🐛"}, {"id": "72", "name": "UI"}]})",
         std::nullopt, {}, {{71, "Bug"}, {72, "UI"}}, true},
        {"a media channel", R"({"id": "16", "type": 16})", std::nullopt, {}, {}, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto c = discord::Channel::from_data(json::parse(row.data));
        EXPECT_EQ(c.thread_metadata, row.metadata);
        EXPECT_EQ(c.applied_tags, row.applied);
        EXPECT_EQ(c.available_tags, row.offered);
        EXPECT_EQ(c.is_forum(), row.forum);
    }
    // One bad tag id fails the channel as a whole instead of being skipped.
    EXPECT_THROW(discord::Channel::from_data(json::parse(R"({"id": "30", "applied_tags": ["not an id"]})")),
                 discord::DiscordException);
}

TEST(NullMembersTest, ANullMemberReadsAsAnAbsentOneInEveryModel) {
    expect_nulls_read_as_absent("channel", json::parse(R"({"id": "20", "type": 0, "name": "staff", "guild_id": "9",
        "parent_id": "5", "topic": "t", "position": 3, "nsfw": true, "bitrate": 64000, "user_limit": 10,
        "permission_overwrites": [{"id": "9", "type": 1, "allow": "0", "deny": "1024"}]})"),
                                [](const json& d) { return discord::Channel::from_data(d); });
    expect_nulls_read_as_absent("user", json::parse(R"({"id": "1191168918421504001", "username": "alice",
        "global_name": "Alice", "discriminator": "1234", "avatar": "abc", "bot": true})"),
                                [](const json& d) { return discord::User::from_data(d, E); });
    // The forward's own lists are empty, and an empty list offers no members to try. Filling them
    // from the snapshot, a thread and the other sample makes the walk reach the members of nested
    // attachments, channels and users too.
    auto message = json::parse(FORWARD);
    message["content"] = "text";
    message["attachments"] = message["message_snapshots"][0]["message"]["attachments"];
    message["thread"] = {{"id", "1191500000000000002"}, {"type", 11}, {"name", "Side talk"}, {"position", 1}};
    const auto with_mentions = json::parse(POLL_WITH_MENTIONS);
    // The poll of that sample is not copied along: its emoji can have a null id, which the check
    // would expect to fail.
    for (const char* key : {"mentions", "mention_roles"}) message[key] = with_mentions[key];
    expect_nulls_read_as_absent("message", message, [](const json& d) { return discord::Message::from_data(d, E); });
    // The id is the only member an attachment cannot do without: a null filename, size or url must
    // read as its default and not throw.
    expect_nulls_read_as_absent("attachment", json::parse(R"({"id": "7", "filename": "a.png", "size": 21,
        "url": "http://cdn.test/a.png?ex=1", "content_type": "image/png"})"),
                                [](const json& d) { return discord::Attachment::from_data(d); });
    expect_nulls_read_as_absent("role", json::parse(R"({"id": "10", "name": "Mod", "color": 5, "hoist": true,
        "mentionable": true, "position": 2, "permissions": "8"})"),
                                [](const json& d) { return discord::Role::from_data(d, 9); });
    expect_nulls_read_as_absent("emoji", json::parse(R"({"id": "5", "name": "e", "animated": true})"),
                                [](const json& d) { return discord::Emoji::from_data(d, E); });
    // Without ids: a poll's emoji and answer ids are optional, not required like an object's own.
    expect_nulls_read_as_absent("poll", json::parse(R"({"question": {"text": "Lunch?"},
        "answers": [{"answer_id": 1, "poll_media": {"text": "Pizza", "emoji": {"name": "x", "animated": true}}}],
        "results": {"is_finalized": true, "answer_counts": []}})"),
                                [](const json& d) { return discord::Poll::from_data(d); });
}

}  // namespace
