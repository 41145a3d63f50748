#pragma once
// A message's embeds as the target shows them. Only rich embeds (a bot's cards) are carried
// over: a link preview is the source's rendering of a link in the text, and the target makes
// its own from the same link. What is carried is cut to the target's embed limits, so that a
// post is never refused for them. Pure functions; any thread.
#include <cstddef>
#include <string>
#include <vector>

#include "corvane/models/embed.hpp"
#include "discord/models/embed.hpp"

namespace gravlin {

// The target's limits, in characters (code points).
struct EmbedLimits {
    static constexpr std::size_t TITLE = 256;
    static constexpr std::size_t DESCRIPTION = 4096;
    static constexpr std::size_t FIELDS = 25;
    static constexpr std::size_t FIELD_NAME = 256;
    static constexpr std::size_t FIELD_VALUE = 1024;
    static constexpr std::size_t FOOTER_TEXT = 2048;
    static constexpr std::size_t AUTHOR_NAME = 256;
    // Titles, descriptions, field names and values, footer texts and author names of all the
    // embeds of one post together.
    static constexpr std::size_t TOTAL = 6000;
    static constexpr std::size_t PER_POST = 10;
};

// The texts of an embed a reader sees (title, description, author name, footer text, each
// field's name and value): what any rewriting of copied text goes over. The pointers are into
// `embed`.
std::vector<std::string*> shown_texts(discord::Embed& embed);

// The rich embeds of a message, in order, as the target's embeds. A text over its limit or
// over what the post's total leaves is cut and ends in "…"; fields past the 25th and past the
// total are left out, as are embeds past the tenth and embeds left with nothing to show.
std::vector<corvane::Embed> copied_embeds(const std::vector<discord::Embed>& embeds);

}  // namespace gravlin
