/*
 * Builds a sticker's bracketed note from its escaped name, and appends lines so that an empty text
 * gains no leading break.
 */
#include "src/corvane_bot/sticker_note.hpp"

#include "src/corvane_bot/safe_text.hpp"

namespace gravlin {

std::string sticker_note(std::string_view name) {
    std::string note = "[sticker: ";
    note += plain_name(name);
    note += ']';
    return note;
}

void append_line(std::string& text, std::string_view line) {
    if (!text.empty()) text += '\n';
    text += line;
}

}  // namespace gravlin
