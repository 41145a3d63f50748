/*
 * Checks how a long message is cut into posts within the length limit. split_post takes a head, a
 * body and an optional continuation; bot_posts and webhook_posts give the posts of a whole message
 * in two forms, is_post_of recognises the first post, and post_texts limits a message to three.
 * The split_post tables spell out the expected posts whole, so a lost or doubled character at a
 * cut shows.
 */
#include "src/corvane_bot/post_split.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "src/corvane_bot/post_text.hpp"

namespace {

using gravlin::POST_LENGTH_LIMIT;
using gravlin::post_length;
using gravlin::split_post;

std::string repeat(const std::string& unit, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i) out += unit;
    return out;
}

TEST(PostSplit, LengthCountsCodePointsAsTheServiceDoes) {
    EXPECT_EQ(post_length(""), 0u);
    EXPECT_EQ(post_length("abc"), 3u);
    EXPECT_EQ(post_length("こんにちは"), 5u);
    // Two code points in seven UTF-8 bytes: four for the emoji and three for the joiner. Counting
    // bytes would cut too early.
    EXPECT_EQ(post_length("🎉\u200d"), 2u);
}

TEST(PostSplit, CutsAtALineBreakElseABlankElseHard) {
    // The head takes five of the first post's 2,000 characters, which leaves 1,995 for the body.
    const std::string head = "-# T\n";  // five characters
    struct Row {
        const char* name;
        std::string body;
        std::vector<std::string> expected;
    };
    const std::string fits = repeat("a", POST_LENGTH_LIMIT - 5);
    // The blank or break at a cut is dropped. For "word " 500 times the room of 1,995 ends on the
    // blank of the 399th unit: the first post gets 398 units and "word", the second the other 101.
    const std::vector<Row> rows{
        {"empty body: the head alone", "", {head}},
        {"exactly the limit: one post", fits, {head + fits}},
        {"one over the limit, no break: cut hard", fits + "b", {head + fits, "b"}},
        {"a line break inside: cut there, the break left out", repeat("a", 1000) + "\n" + repeat("b", 1500),
         {head + repeat("a", 1000), repeat("b", 1500)}},
        {"the last line break that fits wins", "x\n" + repeat("a", 1000) + "\n" + repeat("b", 1500),
         {head + "x\n" + repeat("a", 1000), repeat("b", 1500)}},
        {"a line break beats a later blank", repeat("a", 500) + "\n" + repeat("b", 500) + " " + repeat("c", 1400),
         {head + repeat("a", 500), repeat("b", 500) + " " + repeat("c", 1400)}},
        {"no line break: cut at the last blank", repeat("word ", 500),
         {head + repeat("word ", 398) + "word", repeat("word ", 101)}},
        {"a break right at the end of the room", fits + "\n" + "tail", {head + fits, "tail"}},
        {"a blank right at the end of the room", fits + " " + "tail", {head + fits, "tail"}},
        {"a break at the very end of a long body leaves no empty post", fits + "a\n", {head + fits, "a\n"}},
        {"a break just past the room is no use: cut hard", fits + "z\nb", {head + fits, "z\nb"}},
        {"three posts", repeat("a", 4500), {head + repeat("a", 1995), repeat("a", 2000), repeat("a", 505)}},
        {"never inside a code point", repeat("é", 2100), {head + repeat("é", 1995), repeat("é", 105)}},
        {"blanks after the last cut make no post of their own", fits + "\n  \n \t", {head + fits}},
        {"a run of line breaks makes no blank post", fits + "\n" + repeat("\n", 2500) + "tail",
         {head + fits, repeat("\n", 499) + "tail"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto posts = split_post(head, row.body);
        EXPECT_EQ(posts, row.expected);
        for (const auto& post : posts) EXPECT_LE(post_length(post), POST_LENGTH_LIMIT);
    }
}

TEST(PostSplit, AHeadThatFillsThePostGoesAlone) {
    // The head uses up the limit of 4, so the body starts in the second post.
    EXPECT_EQ(split_post("abcd", "efgh", 4), (std::vector<std::string>{"abcd", "efgh"}));
    EXPECT_EQ(split_post("", "abc", 1), (std::vector<std::string>{"a", "b", "c"}));
}

// A quote that must go on (a forwarded text) starts every later post and counts against it.
TEST(PostSplit, AContinuationStartsEveryLaterPost) {
    // The head is 4 characters long and leaves 4 of 8; the continuation is 2 and leaves 6. Twelve
    // letters split into 4, 6 and 2.
    EXPECT_EQ(split_post("H\n> ", "aaaaaaaaaaaa", 8, "> "),
              (std::vector<std::string>{"H\n> aaaa", "> aaaaaa", "> aa"}));
    EXPECT_EQ(split_post("H\n> ", "aaa", 8, "> "), (std::vector<std::string>{"H\n> aaa"})) << "it fits: one post";
    // Four characters of continuation against a limit of 2 would leave no room for the body, so no
    // post could move on.
    EXPECT_EQ(split_post("H\n", "abc", 2, ">>> "), (std::vector<std::string>{"H\n", "ab", "c"}))
        << "a continuation as long as the limit is dropped rather than looping";
}

TEST(PostSplit, AForwardedLongMessageIsQuotedInEveryPost) {
    // 13 characters 230 times make 2,990, which takes two posts and not three.
    const std::string body = repeat("line of text\n", 230);
    const gravlin::PostParts parts{"Alice", body, "T", true};
    for (const auto& posts : {gravlin::bot_posts(parts), gravlin::webhook_posts(parts)}) {
        ASSERT_EQ(posts.size(), 2u);
        EXPECT_NE(posts[0].find("-# -->*forwarded*\n"), std::string::npos) << posts[0];
        EXPECT_NE(posts[0].find(">>> line of text\n"), std::string::npos) << posts[0];
        EXPECT_TRUE(posts[1].starts_with(">>> line of text\n")) << posts[1];
        for (const auto& post : posts) EXPECT_LE(post_length(post), POST_LENGTH_LIMIT);
    }
    // Cutting must leave the start of the uncut text as it is.
    EXPECT_TRUE(gravlin::bot_posts(parts)[0].starts_with(gravlin::bot_post_text(parts).substr(0, 100)));
}

// A 3,000-character message by the bot (it has files): the head and author line on the first
// post only, and the continued copy knows that first post as the message's.
TEST(PostSplit, LongMessagePostsAndTheirRecognition) {
    const std::string body = repeat("line of text\n", 230);  // 2,990 characters
    const gravlin::PostParts parts{"Alice", body, "2024-01-02 00:00:00", false};
    const auto bot = gravlin::bot_posts(parts);
    ASSERT_EQ(bot.size(), 2u);
    EXPECT_TRUE(bot[0].starts_with("-# 2024-01-02 00:00:00\n-# \u00b7 Alice\nline of text\n"));
    EXPECT_TRUE(bot[1].starts_with("line of text\n"));
    // The extra 1 is the line break dropped at the cut; nothing else may be lost or added.
    EXPECT_EQ(bot[0].size() + bot[1].size() + 1, gravlin::bot_post_text(parts).size());
    const auto hook = gravlin::webhook_posts(parts);
    ASSERT_EQ(hook.size(), 2u);
    EXPECT_TRUE(hook[0].starts_with("-# 2024-01-02 00:00:00\nline of text\n"));

    using Json = nlohmann::ordered_json;
    EXPECT_TRUE(gravlin::is_post_of(Json{{"id", "1"}, {"content", bot[0]}}, parts));
    // The second post has no head or author line, so it must not be taken for the message's first.
    EXPECT_FALSE(gravlin::is_post_of(Json{{"id", "2"}, {"content", bot[1]}}, parts));
    EXPECT_TRUE(gravlin::is_post_of(
        Json{{"id", "3"}, {"content", hook[0]}, {"webhook_id", "9"}, {"author", {{"username", "Alice (via Discord)"}}}},
        parts));
}

}  // namespace

namespace {

// A text no Discord message holds (a bot's, a hostile one) ends after three posts, the last
// saying so, its code fence closed, and within the limit.
TEST(PostSplit, AMessageKeepsAtMostThreePostsAndTheLastSaysTheRestWasCut) {
    const std::string note = std::string(gravlin::CUT_NOTE);
    struct Row {
        const char* name;
        std::string body;
        std::size_t posts;
        bool cut;
    };
    // 4,500 characters fit in three posts with the head; 7,000 exceed the 6,000 that three can
    // hold, so the text is cut and the last post gives up room for the note.
    const std::vector<Row> rows{
        {"three posts' worth: untouched", repeat("a", 4500), 3, false},
        {"a megabyte of text: three posts", repeat("word ", 200000), 3, true},
        {"a code block across the cut", "```cpp\n" + repeat("int x; // @here\n", 600) + "```", 3, true},
        {"a last post full to the limit makes room for the note", repeat("a", 7000), 3, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        gravlin::PostParts parts{"Alice", row.body, "T", false};
        // The two ways have different heads, so their cuts can fall at different places.
        for (bool by_webhook : {true, false}) {
            const gravlin::PostTexts texts = gravlin::post_texts(parts, by_webhook);
            EXPECT_EQ(texts.texts.size(), row.posts);
            EXPECT_EQ(texts.cut, row.cut);
            for (const auto& post : texts.texts) {
                EXPECT_LE(post_length(post), POST_LENGTH_LIMIT);
                // Fences are counted without overlap; an even count means a code block opened in
                // this post is also closed in it.
                std::size_t fences = 0;
                for (auto at = post.find("```"); at != std::string::npos; at = post.find("```", at + 3)) ++fences;
                EXPECT_EQ(fences % 2, 0u) << post.substr(0, 80);
            }
            const std::string& last = texts.texts.back();
            // The size is compared first, since the subtraction would wrap around on a post
            // shorter than the note.
            EXPECT_EQ(last.size() >= note.size() && last.compare(last.size() - note.size(), note.size(), note) == 0,
                      row.cut);
            // The first post is what the message is recognised by: the cut never changes it.
            EXPECT_EQ(texts.texts.front(), (by_webhook ? gravlin::webhook_posts(parts) : gravlin::bot_posts(parts)).front());
        }
    }
}

}  // namespace
