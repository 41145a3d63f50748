/*
 * Parses messages, emojis, reactions and raw reaction events from JSON and checks their fields,
 * defaults, identity rules and the errors for bad input. message_json supplies a complete valid
 * message that the tests read as it is or damage in one place. Reactions get the most care: each
 * one can lead back to the message that holds it, and that link has to be right after copies,
 * moves and vector growth, and become null once the message is gone. The raw event tests cover
 * payloads that carry ids and an emoji but no message object.
 */
#include "corvane/models/message.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <unordered_set>

#include "corvane/models/raw_reaction_events.hpp"
#include "net/async.hpp"

namespace corvane {
namespace {

using Json = nlohmann::ordered_json;

// Every call parses a new document, so a test may erase or overwrite members without affecting the
// next row. Ids appear both as text and as a number, and the second reaction leaves out count and
// me so that their defaults can be checked.
Json message_json() {
    return Json::parse(R"({
        "id": "4194304001", "channel_id": "20", "guild_id": "30", "content": "hello",
        "author": {"id": "1", "username": "author"},
        "timestamp": "2024-05-01T10:00:00.123456+00:00",
        "edited_timestamp": "2024-05-01T10:01:00+00:00",
        "embeds": [{"title": "t", "extra": {"kept": true}}],
        "attachments": [{"id": "9", "filename": "a.png"}],
        "mentions": [{"id": "2", "username": "m1"}, {"id": 3, "username": "m2"}],
        "pinned": true,
        "reactions": [{"emoji": {"name": "👍"}, "count": 2, "me": true},
                      {"emoji": {"id": "55", "name": "party", "animated": true}}],
        "tts": false})");
}

TEST(MessageModel, ReadsEveryMember) {
    const auto m = Message::from_data(message_json());
    EXPECT_EQ(m.id, 4194304001u);
    EXPECT_EQ(m.channel_id, 20u);
    EXPECT_EQ(m.guild_id, 30u);
    EXPECT_EQ(m.content, "hello");
    EXPECT_EQ(m.author.username, "author");
    EXPECT_EQ(m.timestamp, "2024-05-01T10:00:00.123456+00:00");
    EXPECT_EQ(m.edited_timestamp, "2024-05-01T10:01:00+00:00");
    // ASSERT ends the test on a wrong size, so the indexing that follows cannot run past the end
    // of the vector.
    ASSERT_EQ(m.embeds.size(), 1u);
    // Embeds and attachments stay raw JSON, so a key unknown to the model, such as "extra",
    // survives parsing.
    EXPECT_EQ(m.embeds[0]["extra"]["kept"], true);
    EXPECT_EQ(m.attachments[0]["filename"], "a.png");
    ASSERT_EQ(m.mentions.size(), 2u);
    EXPECT_EQ(m.mentions[1].id, 3u);
    EXPECT_TRUE(m.pinned);
    ASSERT_EQ(m.reactions.size(), 2u);
    EXPECT_EQ(m.reactions[0].count, 2);
    EXPECT_TRUE(m.reactions[0].me);
    EXPECT_EQ(m.reactions[1].count, 0);
    EXPECT_FALSE(m.reactions[1].me);
    EXPECT_EQ(m.created_at(), snowflake_to_datetime(4194304001u));
    // Parsed from JSON alone, the message has a channel id but no channel object, and channel()
    // reports that with a null pointer.
    EXPECT_EQ(m.channel(), nullptr);
}

TEST(MessageModel, OptionalMembersAndDefaults) {
    struct Row {
        const char* name;
        Json guild_id;  // null Json means "leave the member out"
        // This flag decides whether the key is written. The rows "missing" and "null" both hold a
        // null Json, but only the second puts "guild_id": null into the message, and both must end
        // up without a value.
        bool present;
        std::optional<std::uint64_t> expected;
    };
    const Row rows[] = {
        {"missing", nullptr, false, std::nullopt},
        {"null", nullptr, true, std::nullopt},
        {"empty text", "", true, std::nullopt},
        {"text", "30", true, 30},
        {"number", 30, true, 30},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Just the required members are filled in, so the expectations below show the default of
        // each optional one: empty text, empty lists, false or no value.
        Json data = {{"id", "1"}, {"channel_id", "2"}, {"author", {{"id", "3"}, {"username", "a"}}},
                     {"timestamp", "t"}};
        if (row.present) data["guild_id"] = row.guild_id;
        const auto m = Message::from_data(data);
        EXPECT_EQ(m.guild_id, row.expected);
        EXPECT_EQ(m.content, "");
        EXPECT_FALSE(m.edited_timestamp);
        EXPECT_TRUE(m.embeds.empty());
        EXPECT_TRUE(m.attachments.empty());
        EXPECT_TRUE(m.mentions.empty());
        EXPECT_TRUE(m.reactions.empty());
        EXPECT_FALSE(m.pinned);
    }
}

TEST(MessageModel, MalformedObjectsAreRefused) {
    struct Row {
        const char* name;
        const char* drop;      // member removed from the good message
        const char* pointer;   // or a JSON pointer set to `value`
        Json value;
    };
    // Each row damages the good message in one way, either by dropping a top-level member or by
    // overwriting the value at a pointer, and leaves the other column null. Setting a required
    // member to null must fail just as removing it does.
    const Row rows[] = {
        {"no id", "id", nullptr, nullptr},
        {"no channel_id", "channel_id", nullptr, nullptr},
        {"no author", "author", nullptr, nullptr},
        {"no timestamp", "timestamp", nullptr, nullptr},
        {"author without username", nullptr, "/author/username", nullptr},
        {"mention without id", nullptr, "/mentions/0/id", nullptr},
        {"mention without username", nullptr, "/mentions/1/username", nullptr},
        {"reaction without emoji", nullptr, "/reactions/1/emoji", nullptr},
        {"id not decimal", nullptr, "/id", "x1"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Json data = message_json();
        if (row.drop) data.erase(row.drop);
        // The pointers reach into nested objects and lists: a fault in the second mention alone
        // has to refuse the whole message, not merely drop that mention.
        if (row.pointer) data[Json::json_pointer(row.pointer)] = row.value;
        EXPECT_THROW((void)Message::from_data(data), std::invalid_argument);
    }
}

TEST(PartialEmojiModel, IdRulesAndTextForms) {
    struct Row {
        const char* name;
        const char* json;
        bool custom;
        const char* text;
    };
    // The id alone decides between custom and unicode. A numeric 0, an empty text and null all
    // count as no id, so the text form is the bare name, or empty if there is none. With id 7 and
    // name "wave" it becomes <:wave:7>, and the animated flag adds the leading "a".
    const Row rows[] = {
        {"unicode", R"({"name": "🔥"})", false, "🔥"},
        {"unicode without name", R"({})", false, ""},
        {"id zero", R"({"name": "x", "id": 0})", false, "x"},
        {"id empty text", R"({"name": "x", "id": ""})", false, "x"},
        {"id null", R"({"name": "x", "id": null})", false, "x"},
        {"custom", R"({"name": "wave", "id": "7"})", true, "<:wave:7>"},
        {"animated custom", R"({"name": "wave", "id": 7, "animated": true})", true, "<a:wave:7>"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto e = PartialEmoji::from_data(Json::parse(row.json));
        EXPECT_EQ(e.is_custom_emoji(), row.custom);
        EXPECT_EQ(e.is_unicode_emoji(), !row.custom);
        EXPECT_EQ(e.to_string(), row.text);
    }
}

// animated takes no part in equality, so it must stay out of the hash too; otherwise equal emojis
// could land in different buckets of an unordered container.
TEST(PartialEmojiModel, IdentityIgnoresAnimated) {
    const PartialEmoji still{"wave", 7, false};
    const PartialEmoji moving{"wave", 7, true};
    const PartialEmoji unicode_named_alike{"wave", std::nullopt, false};
    EXPECT_EQ(still, moving);
    EXPECT_EQ(std::hash<PartialEmoji>{}(still), std::hash<PartialEmoji>{}(moving));
    EXPECT_NE(still, unicode_named_alike);
    // The id counts even when the names match. The hash check below builds its id of 0 directly,
    // because from_data would turn a numeric 0 into no id.
    EXPECT_NE((PartialEmoji{"wave", 7}), (PartialEmoji{"wave", 8}));
    // An absent id and the id 0 are different emojis and should not collide by construction.
    EXPECT_NE(std::hash<PartialEmoji>{}(PartialEmoji{"x", std::nullopt}),
              std::hash<PartialEmoji>{}(PartialEmoji{"x", 0}));
}

// Count and me are ignored: a and b differ in both and are still equal. The same name with id 4 is
// another emoji, so the set keeps two of the three reactions.
TEST(ReactionModel, IdentityIsTheEmoji) {
    const auto a = Reaction::from_data(Json::parse(R"({"emoji": {"name": "👍"}, "count": 1})"));
    const auto b = Reaction::from_data(Json::parse(R"({"emoji": {"name": "👍"}, "count": 9, "me": true})"));
    const auto custom = Reaction::from_data(Json::parse(R"({"emoji": {"name": "👍", "id": "4"}})"));
    EXPECT_EQ(a, b);
    EXPECT_NE(a, custom);
    EXPECT_EQ((std::unordered_set<Reaction>{a, b, custom}.size()), 2u);
    EXPECT_EQ(a.to_string(), "👍");
    EXPECT_EQ(custom.to_string(), "<:👍:4>");
    EXPECT_EQ(a.message(), nullptr);
}

// The back-reference must follow the message wherever it goes and never dangle.
TEST(ReactionModel, BackReferenceFollowsCopiesAndMoves) {
    auto original = Message::from_data(message_json());
    EXPECT_EQ(original.reactions[0].message(), &original);
    EXPECT_EQ(original.reactions[1].message(), &original);

    // The copy's reactions must point at the copy. Copying the link member by member would leave
    // them pointing at original, which the next check but one shows must itself stay unchanged.
    Message copy = original;
    EXPECT_EQ(copy.reactions[0].message(), &copy);
    EXPECT_EQ(original.reactions[0].message(), &original);

    // From here on only moved is read, since copy has been moved from.
    Message moved = std::move(copy);
    EXPECT_EQ(moved.reactions[1].message(), &moved);

    // Without a reserve the vector reallocates several times during the 20 insertions, so early
    // elements change address more than once. The links are compared after the last insertion,
    // when the addresses are final.
    std::vector<Message> many;
    for (int i = 0; i < 20; ++i) many.push_back(original);  // reallocations move the elements
    for (const auto& m : many) EXPECT_EQ(m.reactions[0].message(), &m);

    // Assignment is a separate path from construction: the target already exists, empty, and the
    // reactions it takes over must be tied to its own address, for copy and move assignment alike.
    Message assigned;
    assigned = original;
    EXPECT_EQ(assigned.reactions[0].message(), &assigned);
    Message move_assigned;
    move_assigned = std::move(assigned);
    EXPECT_EQ(move_assigned.reactions[0].message(), &move_assigned);
}

TEST(ReactionModel, ReactionOutlivingItsMessageSeesNoMessage) {
    std::optional<Reaction> kept;
    {
        const auto m = Message::from_data(message_json());
        // The reaction is copied out by itself, so it keeps leading to m while m is alive. It does
        // not extend the life of m, and after the block the link has to read as null.
        kept = m.reactions[0];
        EXPECT_EQ(kept->message(), &m);
    }
    EXPECT_EQ(kept->message(), nullptr);
    // A try block is used because the exact message text matters, not just the type. It encloses
    // both the call and net::run, so the error is caught whether clear() throws at once or while
    // it is being run.
    try {
        net::run(kept->clear());
        FAIL() << "clear() without a message must fail";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Cannot clear reaction without HTTPClient and Message");
    }
}

// The event name is not part of the payload; the caller passes it in and it is stored unchanged.
// An empty guild_id means no guild, as it does for messages.
TEST(RawReactionEvents, ParseIdsAndEmoji) {
    const auto add = RawReactionActionEvent::from_data(Json::parse(R"({
        "message_id": "1", "channel_id": 2, "guild_id": "", "user_id": "4",
        "emoji": {"name": "x", "id": "5"}})"), "REACTION_ADD");
    EXPECT_EQ(add.message_id, 1u);
    EXPECT_EQ(add.channel_id, 2u);
    EXPECT_FALSE(add.guild_id);
    EXPECT_EQ(add.user_id, 4u);
    EXPECT_EQ(add.emoji.id, 5u);
    EXPECT_EQ(add.event_type, "REACTION_ADD");

    const auto clear = RawReactionClearEvent::from_data(
        Json::parse(R"({"message_id": "1", "channel_id": "2", "guild_id": "3"})"));
    EXPECT_EQ(clear.guild_id, 3u);
    const auto clear_emoji = RawReactionClearEmojiEvent::from_data(
        Json::parse(R"({"message_id": "1", "channel_id": "2", "emoji": {"name": "y"}})"));
    EXPECT_EQ(clear_emoji.emoji.name, "y");
    EXPECT_FALSE(clear_emoji.guild_id);
}

TEST(RawReactionEvents, RequiredMembers) {
    const Json base = Json::parse(
        R"({"message_id": "1", "channel_id": "2", "user_id": "4", "emoji": {"name": "x"}})");
    // Each round removes one member from a fresh copy of base, so a failure points to that member
    // alone.
    for (const char* member : {"message_id", "channel_id", "user_id", "emoji"}) {
        SCOPED_TRACE(member);
        Json data = base;
        data.erase(member);
        EXPECT_THROW((void)RawReactionActionEvent::from_data(data, "REACTION_REMOVE"),
                     std::invalid_argument);
        // The clear-emoji event has no user, so a missing user_id is no error for it. The
        // string_view is needed because comparing two const char* values would compare addresses.
        if (std::string_view(member) != "user_id") {
            EXPECT_THROW((void)RawReactionClearEmojiEvent::from_data(data), std::invalid_argument);
        }
    }
    // The lone message_id leaves out channel_id, which this event requires as well.
    EXPECT_THROW((void)RawReactionClearEvent::from_data(Json::parse(R"({"message_id": "1"})")),
                 std::invalid_argument);
}

}  // namespace
}  // namespace corvane
