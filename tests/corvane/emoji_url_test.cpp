/*
 * Checks two emoji conversions: an emoji value into the form used in a request path, and aliases
 * inside running text into characters. The local structs stand in for emoji models, so the path
 * conversion is exercised with both plain and optional members as well as with strings.
 */
#include "corvane/emoji_value.hpp"

#include <gtest/gtest.h>

#include "corvane/emoji_aliases.hpp"
#include "corvane/http.hpp"

namespace corvane {
namespace {

// Shapes of the emoji models that reach the reaction endpoints.
struct OptionalEmoji {
    std::optional<std::uint64_t> id;
    std::optional<std::string> name;
};
struct PlainEmoji {
    std::uint64_t id;
    std::string name;
};

struct EmojiCase {
    const char* name;
    EmojiValue emoji;
    const char* path;
};

// With an id and a name the path is name:id, so id 123 and "party" give party:123. Otherwise the
// name is percent-encoded byte by byte: the four UTF-8 bytes F0 9F 91 8D become %F0%9F%91%8D, and
// an encoded slash can't split the path.
TEST(EmojiToUrlFormat, PathForms) {
    const EmojiCase cases[] = {
        {"custom object", PlainEmoji{123, "party"}, "party:123"},
        {"custom object with optional members", OptionalEmoji{5, "blob"}, "blob:5"},
        {"id 0 falls back to the encoded name", PlainEmoji{0, "x y"}, "x%20y"},
        {"no id", OptionalEmoji{std::nullopt, "\xF0\x9F\x91\x8D"}, "%F0%9F%91%8D"},
        {"custom mention", "<:party:123>", "party:123"},
        {"animated mention", "<a:party:123>", "party:123"},
        {"mention with text around it is just text", "x<:party:123>", "x%3C%3Aparty%3A123%3E"},
        {"unicode character", "\xF0\x9F\x91\x8D", "%F0%9F%91%8D"},
        {"CLDR alias", ":thumbs_up:", "%F0%9F%91%8D"},
        {"short alias", ":+1:", "%F0%9F%91%8D"},
        {"unknown alias stays text, colons encoded", ":no_such_emoji:", "%3Ano_such_emoji%3A"},
        {"slash is encoded", "a/b", "a%2Fb"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(HTTPClient::_emoji_to_url_format(c.emoji), c.path);
    }
}

// In "10:30:00" the part :30: has the shape of an alias but isn't a known one, so the text must
// come back unchanged.
TEST(Emojize, ReplacesKnownAliasesOnly) {
    const std::pair<const char*, const char*> cases[] = {
        {"hi :smile:!", "hi \xF0\x9F\x98\x84!"},
        {":heart::fire:", "\xE2\x9D\xA4\xEF\xB8\x8F\xF0\x9F\x94\xA5"},
        {"time 10:30:00", "time 10:30:00"},
        {"::", "::"},
        {"a :unknown: :wave:", "a :unknown: \xF0\x9F\x91\x8B"},
        {":thumbs_up_medium_skin_tone:", "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD"},
    };
    for (auto [in, out] : cases) EXPECT_EQ(emojize(in), out) << in;
}

}  // namespace
}  // namespace corvane
