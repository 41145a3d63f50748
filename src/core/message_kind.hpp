#pragma once
// What a source message's kind makes of it in the copy: a regular post, a dim line for a
// system message (joins, pins, boosts, ...), or nothing (the thread starter and "thread
// created" notices, which the parent message and the thread's markers stand for). Also the
// text of a poll and whether a reference is a reply. Pure functions; any thread.
#include <string>

#include "discord/models/message.hpp"

namespace gravlin {

enum class MessageKind {
    REGULAR,     // posted as the author's message
    SYSTEM,      // one dim line in the bot's name
    NOT_POSTED,  // stood for by something else of the copy
};

[[nodiscard]] MessageKind message_kind_of(const discord::Message& message);

// The short sentence a system message becomes, e.g. "Alice joined the server."; an unknown
// kind gives "<author>: system message (type N).".
[[nodiscard]] std::string system_sentence(const discord::Message& message);

// The dim line of a system message: "-# <time> · <sentence>".
[[nodiscard]] std::string system_line(const discord::Message& message, const std::string& time);

// A poll as text: the question in bold, one line per answer with its emoji (a custom one as
// "<:name:id>", for the mention rewriting to map), the vote counts once the poll has closed.
[[nodiscard]] std::string poll_text(const discord::Poll& poll);

// True when the message answers another one: a plain reference (not a forward's) on a reply or
// on a regular message of the same channel. A system message's reference (a pin's, a thread
// notice's) points at what it is about and is never a reply.
[[nodiscard]] bool is_reply(const discord::Message& message);

}  // namespace gravlin
