/*
 * Measures bracket nesting in one pass, without recursion or parsing, and builds short texts for
 * errors.
 */
#include "net/json_bounds.hpp"

namespace net {

bool nested_deeper_than(std::string_view json, std::size_t levels) {
    std::size_t depth = 0;
    bool in_string = false;
    for (std::size_t i = 0; i < json.size(); ++i) {
        const char c = json[i];
        if (in_string) {
            // Skips the escaped character, so an escaped quote does not end the string.
            if (c == '\\')
                ++i;
            else if (c == '"')
                in_string = false;
            continue;
        }
        if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            // With levels 2, "[[[" returns true at the third bracket.
            if (++depth > levels) return true;
        } else if ((c == ']' || c == '}') && depth > 0) {
            // Stray closers at depth 0 are ignored, or the unsigned count would wrap.
            --depth;
        }
    }
    return false;
}

std::string too_deep_text(std::string_view reply_name) {
    return std::string(reply_name) + " is nested too deeply (more than " + std::to_string(MAX_JSON_DEPTH) +
           " levels) to be read";
}

std::string excerpt_text(std::string_view text) {
    if (text.size() <= EXCERPT_TEXT_BYTES) return std::string(text);
    // A three-byte character at bytes 63 to 65 moves end from 64 to 63, dropping it whole.
    std::size_t end = EXCERPT_TEXT_BYTES;
    // Back to the start of the character the limit falls in: continuation bytes are 10xxxxxx.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return std::string(text.substr(0, end)) + "...";
}

}  // namespace net
