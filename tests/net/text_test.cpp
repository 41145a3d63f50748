/*
 * Pins the byte-level behaviour of three text helpers: lower-casing, trimming, and writing a byte
 * count in a unit. The rows sit at the edges where a slightly wrong range or a locale-aware
 * library call would show.
 */
#include "net/text.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

struct TextRow {
    const char* name;
    // A std::string rather than a C string, so that rows with an embedded NUL keep their full
    // length.
    std::string input;
    std::string expected;
};

// Both helpers work on protocol words: only ASCII letters and the six C blanks are theirs, so
// UTF-8 names and other controls pass through byte for byte.
TEST(TextTest, LowerTurnsOnlyAsciiCapitalsIntoSmallLetters) {
    // `@` and `[` sit right beside A and Z; a range one too wide would turn them into a backtick
    // and `{`. The bytes C0 and DA are capitals in Latin-1, which a locale-aware tolower could
    // change.
    const TextRow rows[] = {
        {"empty", "", ""},
        {"mixed case word", "HTTPS", "https"},
        {"host with digits and dots", "Api.Example-1.COM", "api.example-1.com"},
        {"letters next to the capital range", "@[`{", "@[`{"},
        {"utf-8 capitals stay", "\xC3\x89T\xC3\x89", "\xC3\x89t\xC3\x89"},
        {"high bytes stay", "\xC0\xDA\xFF", "\xC0\xDA\xFF"},
        {"embedded nul kept", std::string("A\0B", 3), std::string("a\0b", 3)},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(net::lower(row.input), row.expected);
    }
}

TEST(TextTest, TrimDropsOnlyTheSixBlanksAtEitherEnd) {
    const TextRow rows[] = {
        {"empty", "", ""},
        {"only blanks", " \t\n\v\f\r", ""},
        {"nothing to drop", "a b", "a b"},
        {"inner blanks stay", "  a \t b  ", "a \t b"},
        {"each blank kind", "\ta\n", "a"},
        {"vertical tab and form feed", "\v\fx\f\v", "x"},
        {"nul is no blank", std::string("\0x\0", 3), std::string("\0x\0", 3)},
        {"no-break space bytes are no blank", "\xC2\xA0x\xC2\xA0", "\xC2\xA0x\xC2\xA0"},
        {"other controls are no blank", "\x1Fx\x7F", "\x1Fx\x7F"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(std::string(net::trim(row.input)), row.expected);
    }
}

TEST(TextTest, TrimReturnsAViewIntoItsArgument) {
    const std::string text = "  value ";
    const std::string_view trimmed = net::trim(text);
    // Two leading blanks are skipped and one trailing blank is cut, leaving 5 of 8 bytes. Nothing
    // is copied, so the result is valid only as long as the argument's text.
    EXPECT_EQ(trimmed.data(), text.data() + 2);
    EXPECT_EQ(trimmed.size(), 5u);
}

// A limit is shown in the largest whole unit, never rounded: "1 MiB" must not hide a byte more.
TEST(TextTest, SizeTextUsesTheLargestWholeUnit) {
    struct Row {
        const char* name;
        std::size_t bytes;
        const char* expected;
    };
    // 1048576 + 1024 is 1025 * 1024, so it reads as 1025 KiB; one byte over a MiB is no multiple
    // of 1024 and falls back to bytes.
    const Row rows[] = {
        {"one byte", 1, "1 byte"},
        {"bytes under a KiB", 1000, "1000 bytes"},
        {"whole KiB", 512 * 1024, "512 KiB"},
        {"whole MiB", 25u << 20, "25 MiB"},
        {"a MiB and a byte", (1u << 20) + 1, "1048577 bytes"},
        {"a MiB and a KiB", (1u << 20) + 1024, "1025 KiB"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(net::size_text(row.bytes), row.expected);
    }
}

}  // namespace
