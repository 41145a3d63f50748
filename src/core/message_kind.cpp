/*
 * Sorts a source message by its type into a regular post, a system line or nothing, and builds the
 * text for the cases that need one. system_line wraps what system_sentence returns, and names and
 * details reach that sentence through plain_name. system_sentence does not check the kind itself:
 * given a regular message it falls through to its generic sentence, so sorting with
 * message_kind_of comes first. poll_text and is_reply stand apart from that path. Nothing here
 * keeps state between calls.
 */
#include "src/core/message_kind.hpp"

#include <fmt/format.h>

#include <charconv>

#include "src/corvane_bot/safe_text.hpp"

namespace gravlin {

namespace {

using discord::MessageType;

bool is_type(const discord::Message& message, MessageType type) { return message.type == static_cast<int>(type); }

// The count a boost notice carries in its content ("3" for three boosts at once), else one.
int boost_count(const std::string& content) {
    int n = 0;
    // The whole content has to be a number above one to count: "3" gives 3, while empty text,
    // "3x", "0", "-2" and a number too large for an int all give 1.
    const auto [end, error] = std::from_chars(content.data(), content.data() + content.size(), n);
    return error == std::errc() && end == content.data() + content.size() && n > 1 ? n : 1;
}

std::string boosted(const std::string& author, const std::string& content) {
    const int n = boost_count(content);
    if (n == 1) return author + " boosted the server.";
    return fmt::format("{} boosted the server {} times.", author, n);
}

// The first mentioned user, who a "added"/"removed" notice is about.
std::string mentioned_user(const discord::Message& message) {
    // Only the first mention is used, and a notice that carries none still reads as a sentence,
    // with "someone" in the name's place.
    return message.mentions.empty() ? std::string("someone") : plain_name(message.mentions.front().display_name());
}

// `content` after a colon, when the notice carries one (a new name, a stage topic).
std::string with_detail(std::string sentence, const std::string& detail) {
    // The sentence must come without its full stop, since both branches add it. Only `detail` goes
    // through plain_name here; names already in `sentence` have to be plain before the call.
    if (detail.empty()) return sentence + ".";
    return sentence + ": " + plain_name(detail) + ".";
}

}  // namespace

MessageKind message_kind_of(const discord::Message& message) {
    switch (static_cast<MessageType>(message.type)) {
        case MessageType::DEFAULT:
        case MessageType::REPLY:
        case MessageType::CHAT_INPUT_COMMAND:
        case MessageType::CONTEXT_MENU_COMMAND:
            return MessageKind::REGULAR;
        case MessageType::THREAD_CREATED:
        case MessageType::THREAD_STARTER_MESSAGE:
            return MessageKind::NOT_POSTED;
        default:
            // A type not listed above lands here too, so a kind this code does not know still gets
            // a line in the copy instead of vanishing.
            return MessageKind::SYSTEM;
    }
}

std::string system_sentence(const discord::Message& message) {
    // Names and details are the source's, put into the bot's voice.
    const std::string author = plain_name(message.author.display_name());
    // Still the raw source text: the cases below hand it only to boosted, which reads a number
    // from it, or to with_detail, which makes it plain. A new case that shows it needs the same
    // treatment.
    const std::string& content = message.content;
    switch (message.type) {
        case 1: return author + " added " + mentioned_user(message) + " to the thread.";
        case 2: return author + " removed " + mentioned_user(message) + " from the thread.";
        case 3: return author + " started a call.";
        case 4: return with_detail(author + " changed the channel name", content);
        case 5: return author + " changed the channel icon.";
        case 6: return author + " pinned a message.";
        case 7: return author + " joined the server.";
        case 8: return boosted(author, content);
        case 9: case 10: case 11:
            // Types 9, 10 and 11 become levels 1, 2 and 3 by subtracting 8, so these three labels
            // must stay together. The boost sentence comes first, e.g. "Alice boosted the server 2
            // times. The server reached level 1."
            return fmt::format("{} The server reached level {}.", boosted(author, content), message.type - 8);
        case 12: return with_detail(author + " followed a channel here", content);
        case 14: return "The server was removed from discovery.";
        case 15: return "The server may be listed in discovery again.";
        case 16: return "The server's discovery listing has a warning (first notice).";
        case 17: return "The server's discovery listing has a warning (final notice).";
        case 22: return "Reminder: invite your friends to the server.";
        case 24: return "AutoMod acted on a message of " + author + ".";
        case 25: return author + " joined a role subscription.";
        case 27: return with_detail(author + " started a stage", content);
        case 28: return with_detail(author + " ended the stage", content);
        case 29: return author + " became a speaker on the stage.";
        case 31: return with_detail(author + " changed the stage topic", content);
        case 32: return author + " upgraded the server with an app subscription.";
        case 36: return author + " paused the server's invites and messages.";
        case 37: return author + " lifted the server's pause.";
        case 38: return author + " reported a raid.";
        case 39: return author + " reported a false alarm.";
        case 44: return author + " made a purchase.";
        case 46: return "A poll by " + author + " has closed.";
        default: return fmt::format("{}: system message (type {}).", author, message.type);
    }
}

std::string system_line(const discord::Message& message, const std::string& time) {
    return "-# " + time + " \u00b7 " + system_sentence(message);
}

std::string poll_text(const discord::Poll& poll) {
    std::string text = "**" + poll.question + "**";
    for (const auto& answer : poll.answers) {
        text += "\n- ";
        if (answer.emoji) {
            // A custom emoji in the form a text holds it, so that the mention rewriting maps it
            // like any other; a standard one is its own character(s).
            if (answer.emoji->id)
                text += fmt::format("<{}:{}:{}>", answer.emoji->animated ? "a" : "", answer.emoji->name,
                                    *answer.emoji->id);
            else
                text += answer.emoji->name;
            text += ' ';
        }
        text += answer.text;
        if (poll.finalized) {
            // A closed poll's answer without a count is shown as "0 votes"; while the poll is open
            // no count is written, even if one is present.
            const int votes = answer.votes.value_or(0);
            text += fmt::format(" \u2014 {} {}", votes, votes == 1 ? "vote" : "votes");
        }
    }
    return text;
}

bool is_reply(const discord::Message& message) {
    const auto& ref = message.reference;
    // A forward has another reference type and stops here, as does a reference that names no
    // message.
    if (!ref || ref->type != discord::MessageReferenceType::DEFAULT || !ref->message_id) return false;
    if (is_type(message, MessageType::REPLY)) return true;
    // A regular message counts only within one channel: a reference to channel 5 from a message in
    // channel 7 is no reply. When either channel is unknown (absent in the reference, 0 in the
    // message) they are taken as the same. The REPLY type above skips this comparison.
    return is_type(message, MessageType::DEFAULT) &&
           (!ref->channel_id || message.channel_id == 0 || *ref->channel_id == message.channel_id);
}

}  // namespace gravlin
