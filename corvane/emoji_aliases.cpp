/*
 * Replaces colon-enclosed names in text with emoji characters. Two constant arrays, one included
 * from a table file and one written out here, are merged into a single hash map on first use.
 * emojize scans the text once from left to right and asks emoji_for_alias about each candidate,
 * colons included.
 */
#include "corvane/emoji_aliases.hpp"

#include <unordered_map>
#include <utility>

namespace corvane {

namespace {

struct Alias {
    const char* name;
    const char* chars;
};

constexpr Alias GENERATED[] = {
#include "corvane/emoji_aliases_table.inc"
};

// Short names people type out of habit; they sit beside the generated CLDR names and win
// over them when both exist.
constexpr Alias SHORT[] = {
    {":+1:", "\360\237\221\215"},
    {":thumbsup:", "\360\237\221\215"},
    {":-1:", "\360\237\221\216"},
    {":thumbsdown:", "\360\237\221\216"},
    {":heart:", "\342\235\244\357\270\217"},
    {":smile:", "\360\237\230\204"},
    {":smiley:", "\360\237\230\203"},
    {":grinning:", "\360\237\230\200"},
    {":laughing:", "\360\237\230\206"},
    {":joy:", "\360\237\230\202"},
    {":rofl:", "\360\237\244\243"},
    {":wink:", "\360\237\230\211"},
    {":blush:", "\360\237\230\212"},
    {":slight_smile:", "\360\237\231\202"},
    {":heart_eyes:", "\360\237\230\215"},
    {":thinking:", "\360\237\244\224"},
    {":sunglasses:", "\360\237\230\216"},
    {":cry:", "\360\237\230\242"},
    {":sob:", "\360\237\230\255"},
    {":angry:", "\360\237\230\240"},
    {":skull:", "\360\237\222\200"},
    {":fire:", "\360\237\224\245"},
    {":tada:", "\360\237\216\211"},
    {":clap:", "\360\237\221\217"},
    {":wave:", "\360\237\221\213"},
    {":pray:", "\360\237\231\217"},
    {":ok_hand:", "\360\237\221\214"},
    {":muscle:", "\360\237\222\252"},
    {":eyes:", "\360\237\221\200"},
    {":100:", "\360\237\222\257"},
    {":star:", "\342\255\220"},
    {":sparkles:", "\342\234\250"},
    {":rocket:", "\360\237\232\200"},
    {":white_check_mark:", "\342\234\205"},
    {":x:", "\342\235\214"},
    {":warning:", "\342\232\240\357\270\217"},
    {":question:", "\342\235\223"},
    {":exclamation:", "\342\235\227"},
    {":poop:", "\360\237\222\251"},
};

// The map holds views, not copies, which works because both arrays point at characters that live
// as long as the program. Initialisation of the local static is thread-safe, and nothing changes
// the map later.
const std::unordered_map<std::string_view, std::string_view>& table() {
    static const auto map = [] {
        std::unordered_map<std::string_view, std::string_view> m;
        m.reserve(std::size(GENERATED) + std::size(SHORT));
        // emplace keeps the first of duplicate names, while insert_or_assign below overwrites;
        // this order lets the short names win.
        for (const auto& a : GENERATED) m.emplace(a.name, a.chars);
        for (const auto& a : SHORT) m.insert_or_assign(a.name, a.chars);
        return m;
    }();
    return map;
}

bool is_alias_char(char c) { return c != ':' && c != ' ' && c != '\t' && c != '\n' && c != '\r'; }

}  // namespace

std::optional<std::string_view> emoji_for_alias(std::string_view alias) {
    const auto& m = table();
    auto it = m.find(alias);
    if (it == m.end()) return std::nullopt;
    return it->second;
}

std::string emojize(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] == ':') {
            std::size_t j = i + 1;
            while (j < text.size() && is_alias_char(text[j])) ++j;
            // A candidate needs a closing colon and at least one character between, so "::" and
            // "a: b" are copied as they are.
            if (j < text.size() && text[j] == ':' && j > i + 1) {
                if (auto chars = emoji_for_alias(text.substr(i, j - i + 1))) {
                    out += *chars;
                    i = j + 1;
                    continue;
                }
                // Unknown name: keep the first colon, the closing one may open the next alias.
            }
        }
        // Only one character is consumed here, so a closing colon gets its own turn as an opener.
        // In "10:30:fire:", if ":30:" is unknown, its first colon is copied, then the scan reaches
        // the second colon and matches ":fire:".
        out += text[i++];
    }
    return out;
}

}  // namespace corvane
