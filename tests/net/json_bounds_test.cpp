/*
 * Checks the guards around JSON that arrives from outside: a nesting check on raw text, a short
 * rendering of a parsed value, and the sentence that names a refused reply. The nesting check
 * takes plain strings, so it can run before a parser touches them, and it must give an answer even
 * for text that is not JSON. The bound is inclusive: text at exactly the given depth passes.
 */
#include "net/json_bounds.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(JsonBounds, NestingIsCountedOutsideStringsOnly) {
    struct Row {
        const char* name;
        std::string text;
        // The depth still allowed: `[[[1]]]` with 3 gives false, `[[[[1]]]]` with 3 gives true.
        std::size_t levels;
        bool deeper;
    };
    // The escape rows differ by one character. After `\"` the string goes on, so its brackets do
    // not count; after `\\` the next quote ends it, and the three real levels of `["\\", [[1]]]`
    // exceed 2.
    const Row rows[] = {
        {"flat object", R"({"a": 1, "b": [1, 2]})", 2, false},
        {"exactly the bound", "[[[1]]]", 3, false},
        {"one past the bound", "[[[[1]]]]", 3, true},
        {"objects and arrays count alike", R"({"a": [{"b": [1]}]})", 3, true},
        {"siblings do not add up", "[[1], [2], [3], [4]]", 2, false},
        {"brackets inside a string are text", R"(["[[[[[[", "{{{{{{"])", 1, false},
        {"an escaped quote keeps the string open", R"(["\"[[[[", 1])", 1, false},
        {"an escaped backslash closes it", R"(["\\", [[1]]])", 2, true},
        {"the bound used by the clients", std::string(513, '[') + std::string(513, ']'), net::MAX_JSON_DEPTH, true},
        {"the deepest reply the clients take", std::string(512, '[') + std::string(512, ']'), net::MAX_JSON_DEPTH,
         false},
        {"not json at all", "<html><body>]]]]</body></html>", 1, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(net::nested_deeper_than(row.text, row.levels), row.deeper);
    }
}

TEST(JsonBounds, AnExcerptIsShortAndFlat) {
    using nlohmann::json;
    struct Row {
        const char* name;
        json value;
        std::string expected;
    };
    // Strings are cut at 64 bytes of content. With 63 x's before a two-byte character, the 64th
    // byte would be half of it, so the cut moves back to 63.
    const Row rows[] = {
        {"a number as written", json(-12.5), "-12.5"},
        {"null", json(nullptr), "null"},
        {"a short string quoted", json("12ab"), "\"12ab\""},
        {"a long string cut", json(std::string(100, 'x')), "\"" + std::string(64, 'x') + "...\""},
        {"cut before a character, not inside it", json(std::string(63, 'x') + "\xc3\xa9" + "yy"),
         "\"" + std::string(63, 'x') + "...\""},
        {"an array by its size", json::array({1, json::array({2, 3})}), "an array of 2 elements"},
        {"an object by its size", json{{"a", 1}}, "an object of 1 member"},
        {"text that is not UTF-8 replaced", json("a\xff"), "\"a\xef\xbf\xbd\""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(net::json_excerpt(row.value), row.expected);
    }
}

// The words a refused reply is reported with say what happened and where.
TEST(JsonBounds, ARefusedReplyIsNamed) {
    EXPECT_EQ(net::too_deep_text("Discord's reply to GET /x"),
              "Discord's reply to GET /x is nested too deeply (more than 512 levels) to be read");
}

}  // namespace
