#pragma once
// What makes a text the tool posts safe to post: it notifies nobody, and a name put into it
// reads as that name and nothing else (no markup, no mention, no line of its own). Pure
// functions; any thread.
#include <string>
#include <string_view>

namespace gravlin {

// Inserted after the "@" of @everyone and @here: the text looks the same and pings nobody.
inline constexpr std::string_view ZERO_WIDTH_JOINER = "\u200d";

// Stands for a backtick in a name put into message text: it looks the same, and neither opens
// nor closes a code span (a backslash cannot stop a backtick closing one).
inline constexpr std::string_view NAME_BACKTICK = "\u02cb";

// `text` with a joiner after the "@" of every @everyone and @here, in any case, inside code too
// (the joiner changes nothing a reader sees there either). The last step of every text the tool
// posts; applying it twice changes nothing.
[[nodiscard]] std::string defuse_mass_mentions(std::string_view text);

// A name (of a member, a role, a channel, a thread, a sticker ...) as plain text inside a post:
// markdown and mention syntax escaped with a backslash, line breaks as blanks, @everyone and
// @here defused.
[[nodiscard]] std::string plain_name(std::string_view name);

// The form in which a post found in the target is compared with the post this build would make:
// without the joiners and the backslash escapes above, so that a post an earlier build made
// without them (or with a backtick where this one puts NAME_BACKTICK) is still recognised.
[[nodiscard]] std::string recognition_form(std::string_view text);

}  // namespace gravlin
