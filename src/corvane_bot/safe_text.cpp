/*
 * Rewrites text byte by byte for posting and reduces it again for comparison. Names get their
 * backslashes first and then the same joiner pass that whole posts get. The comparison form drops
 * both again, which loses information: both sides of a comparison must go through it, and its
 * result is for equality tests, not for posting.
 */
#include "src/corvane_bot/safe_text.hpp"

#include <array>
#include <cctype>

namespace gravlin {

namespace {

// Whether `rest` (the text after an "@") starts with "everyone" or "here", in any case.
bool mass_mention_follows(std::string_view rest) {
    // The words must be lower case, since only the text is lowered. A prefix is enough, so
    // "@Hereabouts" gets a joiner too.
    for (std::string_view word : std::array<std::string_view, 2>{"everyone", "here"}) {
        if (rest.size() < word.size()) continue;
        bool same = true;
        for (std::size_t i = 0; i < word.size() && same; ++i)
            same = std::tolower(static_cast<unsigned char>(rest[i])) == word[i];
        if (same) return true;
    }
    return false;
}

// Characters that start markup or a mention when a name holds them.
bool is_markup(char c) {
    switch (c) {
        case '\\': case '*': case '_': case '~': case '`': case '|':
        case '<': case '>': case '[': case ']': case '(': case ')':
            return true;
        default:
            return false;
    }
}

bool is_ascii_punctuation(char c) { return std::ispunct(static_cast<unsigned char>(c)) != 0; }

}  // namespace

std::string defuse_mass_mentions(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        out += text[i];
        if (text[i] == '@' && mass_mention_follows(text.substr(i + 1))) out += ZERO_WIDTH_JOINER;
    }
    return out;
}

std::string plain_name(std::string_view name) {
    std::string out;
    out.reserve(name.size() + 4);
    for (const char c : name) {
        if (c == '\n' || c == '\r') {
            out += ' ';
            continue;
        }
        if (is_markup(c)) out += '\\';
        out += c;
    }
    return defuse_mass_mentions(out);
}

std::string recognition_form(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Only this backslash is dropped; the next byte is examined on its own turn, so a run of
        // backslashes before punctuation goes entirely: "\\*" becomes "*".
        if (text[i] == '\\' && i + 1 < text.size() && is_ascii_punctuation(text[i + 1])) continue;
        if (text.substr(i).starts_with(NAME_BACKTICK)) {
            out += '`';
            i += NAME_BACKTICK.size() - 1;
            continue;
        }
        out += text[i];
        // Stops on the joiner's last byte, which the loop's own step then passes.
        if (text[i] == '@' && text.substr(i + 1).starts_with(ZERO_WIDTH_JOINER)) i += ZERO_WIDTH_JOINER.size();
    }
    return out;
}

}  // namespace gravlin
