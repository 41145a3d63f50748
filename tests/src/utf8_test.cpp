#include "src/utf8.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "src/corvane_bot/post_split.hpp"

namespace {

std::vector<char32_t> decoded_code_points(std::string_view text) {
    std::vector<char32_t> out;
    for (std::size_t i = 0; i < text.size();) out.push_back(gravlin::decode_utf8(text, i));
    return out;
}

// Every ill-formed sequence reads as U+FFFD: one per longest start of a valid sequence, so
// that the text reads the same wherever it is measured or written.
TEST(Utf8, DecodesWellFormedTextAndReadsIllFormedAsReplacement) {
    constexpr char32_t R = 0xFFFD;
    struct Row {
        const char* name;
        std::string text;
        std::vector<char32_t> expected;
    };
    const std::vector<Row> rows{
        {"ascii", "ab", {'a', 'b'}},
        {"two, three and four bytes", "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80", {0xE9, 0x20AC, 0x1F600}},
        {"the last code point", "\xf4\x8f\xbf\xbf", {0x10FFFF}},
        {"a lone high surrogate", "\xed\xa0\x80", {R, R, R}},
        {"a lone low surrogate", "\xed\xbf\xbf", {R, R, R}},
        {"the last code point before the surrogates", "\xed\x9f\xbf", {0xD7FF}},
        {"an overlong two-byte form", "\xc0\xaf", {R, R}},
        {"an overlong three-byte form", "\xe0\x80\xaf", {R, R, R}},
        {"an overlong four-byte form", "\xf0\x80\x80\xaf", {R, R, R, R}},
        {"past U+10FFFF", "\xf4\x90\x80\x80", {R, R, R, R}},
        {"a lead byte that starts nothing", "\xf5\x80", {R, R}},
        {"a continuation byte alone", "\x80" "a", {R, 'a'}},
        {"a missing continuation byte", "\xe2\x82" "a", {R, 'a'}},
        {"a four-byte lead before ascii", "\xf0" "abc", {R, 'a', 'b', 'c'}},
        {"cut short by the end", "a\xf0\x9f\x98", {'a', R}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(decoded_code_points(row.text), row.expected);
    }
}

// The splitter measures with the same reading: a lead byte that swallowed three ASCII letters
// made a post of 2003 characters look like 2000.
TEST(Utf8, ASplitOfIllFormedTextKeepsEveryPostWithinTheLimit) {
    const std::string body = std::string(1999, 'x') + "\xf0" "abc";
    const auto posts = gravlin::split_post("", body);
    ASSERT_EQ(posts.size(), 2U);
    for (const auto& post : posts) EXPECT_LE(decoded_code_points(post).size(), gravlin::POST_LENGTH_LIMIT);
}

}  // namespace
