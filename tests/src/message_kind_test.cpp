/*
 * Builds Discord messages from JSON and checks how they are classed and worded: the kind and
 * system line of a message, whether it counts as a reply, and the text of a poll. Messages go
 * through message_of and the Discord parser, so the checks depend on the fields the parser fills
 * in as well as on the functions tested. The poll is built directly.
 */
#include "src/core/message_kind.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using gravlin::MessageKind;
using MessageJson = nlohmann::json;

const discord::Endpoints E{"http://api.test/api/v10", "http://cdn.test", "http://media.test"};

// A message of channel 60 by Alice, of the given kind, as Discord sends it.
discord::Message message_of(int type, std::string content = "", MessageJson extra = MessageJson::object()) {
    // The id, channel and author are the same in each message unless `extra` replaces them;
    // channel 60 is what the reply tests compare their references with.
    MessageJson data{{"id", "1191531302092800001"},
              {"channel_id", "60"},
              {"type", type},
              {"content", std::move(content)},
              {"author", {{"id", "11"}, {"username", "alice"}, {"global_name", "Alice"}}}};
    // Keys of `extra` are added at the top level, and one that exists already is replaced whole,
    // not merged.
    data.update(extra);
    return discord::Message::from_data(data, E);
}

// Bob has no global name, so his username appears in the line, whereas Alice shows by her global
// name.
const MessageJson BOB_MENTIONED{{"mentions", MessageJson::array({{{"id", "22"}, {"username", "bob"}}})}};

TEST(MessageKind, EachKindBecomesItsPostText) {
    struct Row {
        const char* name;
        discord::Message message;
        MessageKind kind;
        // Null for kinds that are not system messages; the loop then skips the line check.
        const char* line;  // the system line at time T, for system messages
    };
    // Content changes the wording for some types: type 8 with "3" gives "3 times" and without
    // content gives no count. A type without a wording of its own, 63 here, still gets a line with
    // its number.
    const Row rows[] = {
        {"a plain message is posted as it is", message_of(0, "hi"), MessageKind::REGULAR, nullptr},
        {"a reply too", message_of(19, "re"), MessageKind::REGULAR, nullptr},
        {"a slash command's answer too", message_of(20, "done"), MessageKind::REGULAR, nullptr},
        {"a context menu command's answer too", message_of(23, "done"), MessageKind::REGULAR, nullptr},
        {"the thread starter inside a thread is not posted", message_of(21), MessageKind::NOT_POSTED, nullptr},
        {"the thread created notice is not posted", message_of(18, "Side talk"), MessageKind::NOT_POSTED, nullptr},
        {"a join", message_of(7), MessageKind::SYSTEM, "-# T \u00b7 Alice joined the server."},
        {"a pin", message_of(6), MessageKind::SYSTEM, "-# T \u00b7 Alice pinned a message."},
        {"a boost", message_of(8), MessageKind::SYSTEM, "-# T \u00b7 Alice boosted the server."},
        {"several boosts at once", message_of(8, "3"), MessageKind::SYSTEM,
         "-# T \u00b7 Alice boosted the server 3 times."},
        {"a boost that reaches a level", message_of(10), MessageKind::SYSTEM,
         "-# T \u00b7 Alice boosted the server. The server reached level 2."},
        {"someone added to a thread is named", message_of(1, "", BOB_MENTIONED), MessageKind::SYSTEM,
         "-# T \u00b7 Alice added bob to the thread."},
        {"a channel follow names the channel", message_of(12, "News #updates"), MessageKind::SYSTEM,
         "-# T \u00b7 Alice followed a channel here: News #updates."},
        {"a renamed channel", message_of(4, "lounge"), MessageKind::SYSTEM,
         "-# T \u00b7 Alice changed the channel name: lounge."},
        {"an automod action", message_of(24), MessageKind::SYSTEM, "-# T \u00b7 AutoMod acted on a message of Alice."},
        {"a poll result", message_of(46), MessageKind::SYSTEM, "-# T \u00b7 A poll by Alice has closed."},
        {"an unknown kind names its number", message_of(63), MessageKind::SYSTEM,
         "-# T \u00b7 Alice: system message (type 63)."},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(gravlin::message_kind_of(row.message), row.kind);
        if (row.line) {
            EXPECT_EQ(gravlin::system_line(row.message, "T"), row.line);
        }
    }
}

TEST(MessageKind, OnlyAPlainReferenceOfAReplyOrRegularMessageIsAReply) {
    const MessageJson to_same{{"message_reference", {{"type", 0}, {"message_id", "5"}, {"channel_id", "60"}}}};
    // The message is in channel 60, so 61 makes the reference point elsewhere: a type 19 message
    // is still a reply, a type 0 message is not.
    const MessageJson to_other{{"message_reference", {{"type", 0}, {"message_id", "5"}, {"channel_id", "61"}}}};
    const MessageJson without_channel{{"message_reference", {{"type", 0}, {"message_id", "5"}}}};
    const MessageJson forward{{"message_reference", {{"type", 1}, {"message_id", "5"}, {"channel_id", "60"}}}};
    const MessageJson no_message{{"message_reference", {{"type", 0}, {"channel_id", "60"}}}};
    struct Row {
        const char* name;
        discord::Message message;
        bool reply;
    };
    // The message's own type counts too: types 6 and 21 carry the same reference as a real reply
    // and are still refused.
    const Row rows[] = {
        {"a reply", message_of(19, "re", to_same), true},
        {"a reply to another channel's message still answers it", message_of(19, "re", to_other), true},
        {"a plain message pointing into its channel", message_of(0, "re", to_same), true},
        {"a plain message pointing elsewhere", message_of(0, "x", to_other), false},
        {"a reference without a channel", message_of(0, "re", without_channel), true},
        {"a forward", message_of(0, "", forward), false},
        {"a reference without a message", message_of(19, "re", no_message), false},
        {"a pin notice points at the pinned message", message_of(6, "", to_same), false},
        {"the thread starter points at its parent", message_of(21, "", to_same), false},
        {"no reference", message_of(0, "hi"), false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(gravlin::is_reply(row.message), row.reply);
    }
}

TEST(MessageKind, APollAsText) {
    // The three answers cover an emoji without an id, written as it is, a custom one with an id,
    // written as "<:bowl:5>", and none. Their counts 3, 1 and 0 cover "votes", "vote" and "votes"
    // again.
    discord::Poll poll{"Lunch?",
                       {{1, "Pizza", discord::PollEmoji{std::nullopt, "🍕", false}, 3},
                        {2, "Soup", discord::PollEmoji{5, "bowl", false}, 1},
                        {3, "Nothing", std::nullopt, 0}},
                       true};
    struct Row {
        const char* name;
        bool finalized;
        const char* text;
    };
    const Row rows[] = {
        {"closed: with the votes", true,
         "**Lunch?**\n- 🍕 Pizza \u2014 3 votes\n- <:bowl:5> Soup \u2014 1 vote\n- Nothing \u2014 0 votes"},
        {"still open: no counts", false, "**Lunch?**\n- 🍕 Pizza\n- <:bowl:5> Soup\n- Nothing"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The same poll is used for both rows, so its counts are present in the open one too and
        // must be held back because of this flag.
        poll.finalized = row.finalized;
        EXPECT_EQ(gravlin::poll_text(poll), row.text);
    }
}

}  // namespace
