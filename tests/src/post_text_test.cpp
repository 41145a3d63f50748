/*
 * Checks the text that carries a copied message in two forms, one posted through a webhook and one
 * by the bot, and the reverse step that decides whether a post already in the target belongs to a
 * given message. The tests are mostly tables of rows run under SCOPED_TRACE, so a failure names
 * its row. The recognition tests wrap either generated or literal text in a JSON message and hand
 * it to is_post_of or is_marker. The two directions have to agree, so a change in the layout of a
 * post shows up in both the text rows and the recognition rows.
 */
#include "src/corvane_bot/post_text.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "src/corvane_bot/sticker_note.hpp"

namespace {

using gravlin::PostParts;
using Json = nlohmann::ordered_json;

// Both forms open with the time line. The webhook form leaves the author out of the text, because
// the webhook's own name shows it, while the bot form adds an author line. With a forwarded
// message the order is time, forwarded line, author line and then the quoted content.
TEST(PostText, WebhookAndBotTextOfEachKindOfMessage) {
    struct Row {
        const char* name;
        PostParts post;
        const char* webhook;
        const char* bot;
    };
    // In Discord markdown ">>> " quotes the whole rest of the message, so "a\nb" needs a single
    // marker, and the author line has to come before it or it would become part of the quote.
    // Empty content gets no marker at all.
    const std::vector<Row> rows{
        {"plain", {"Alice", "hello", "T", false}, "-# T\nhello", "-# T\n-# \u00b7 Alice\nhello"},
        {"empty content", {"Alice", "", "T", false}, "-# T\n", "-# T\n-# \u00b7 Alice\n"},
        {"forwarded: quoted under a forwarded line", {"Alice", "fw", "T", true}, "-# T\n-# -->*forwarded*\n>>> fw",
         "-# T\n-# -->*forwarded*\n-# \u00b7 Alice\n>>> fw"},
        {"forwarded and empty: no empty quote", {"Alice", "", "T", true}, "-# T\n-# -->*forwarded*\n",
         "-# T\n-# -->*forwarded*\n-# \u00b7 Alice\n"},
        {"forwarded over several lines: one quote holds them all", {"Alice", "a\nb", "T", true},
         "-# T\n-# -->*forwarded*\n>>> a\nb", "-# T\n-# -->*forwarded*\n-# \u00b7 Alice\n>>> a\nb"},
        {"markup in the content is passed as it is; the bot's author line shows the name as text",
         {"**Bob**_", "*hi* `x`", "T", false}, "-# T\n*hi* `x`", "-# T\n-# \u00b7 \\*\\*Bob\\*\\*\\_\n*hi* `x`"},
        {"the time as given", {"Alice", "hi", "2024-01-02 03:04:05", false}, "-# 2024-01-02 03:04:05\nhi",
         "-# 2024-01-02 03:04:05\n-# \u00b7 Alice\nhi"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(gravlin::webhook_post_text(row.post), row.webhook);
        EXPECT_EQ(gravlin::bot_post_text(row.post), row.bot);
    }
    // A webhook name is not rendered as markup, so the asterisks and underscore stay bare here,
    // while the bot's author line escapes them.
    EXPECT_EQ(gravlin::webhook_post_name("**Bob**_"), "**Bob**_ (via Discord)");
}

// The target refuses a webhook name over its limit, which would fail every post of that author:
// a long name is cut to fit, by whole code points, and a name that fits is left as it is.
TEST(PostText, AWebhookNameIsCutToTheTargetsLimit) {
    // In UTF-8 these take two and four bytes, so a cut made by counting bytes would give other
    // results than the rows expect.
    const std::string e_acute = "\u00e9", grin = "\U0001F600";
    auto times = [](const std::string& s, int n) {
        std::string out;
        for (int i = 0; i < n; ++i) out += s;
        return out;
    };
    struct Row {
        const char* name;
        std::string author;
        std::string expected;
    };
    // The suffix " (via Discord)" is 14 characters long, so 66 characters of the author's name
    // make 80 in total and a 67th is dropped. In the emoji row, 65 letters and two emoji are 67
    // code points: the first emoji fits as the 66th and the second goes.
    const Row rows[] = {
        {"a short name is kept", "Alice", "Alice (via Discord)"},
        {"a name that just fits is kept", std::string(66, 'a'), std::string(66, 'a') + " (via Discord)"},
        {"a character more is cut", std::string(67, 'a'), std::string(66, 'a') + " (via Discord)"},
        {"two-byte letters count once each", times(e_acute, 70), times(e_acute, 66) + " (via Discord)"},
        {"a four-byte emoji at the cut stays whole or goes", std::string(65, 'a') + grin + grin,
         std::string(65, 'a') + grin + " (via Discord)"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto name = gravlin::webhook_post_name(row.author);
        EXPECT_EQ(name, row.expected);
        std::size_t code_points = 0;
        // UTF-8 continuation bytes have the form 10xxxxxx, so counting the other bytes counts code
        // points: the two bytes of an accented e add one.
        for (unsigned char c : name) code_points += (c & 0xC0) != 0x80;
        EXPECT_LE(code_points, gravlin::WEBHOOK_NAME_LIMIT);
    }
}

// Takes the message by value, so the shared base stays unchanged for the other rows. The update
// replaces whole top-level keys: a new "author" object takes the place of the old one and is not
// merged into it.
Json with(Json message, const Json& changes) {
    message.update(changes);
    return message;
}

TEST(PostText, RecognisesTheToolsOwnPostOfAMessage) {
    const PostParts post{"Alice", "hello", "T", false};
    const std::string webhook_text = gravlin::webhook_post_text(post);
    const std::string bot_text = gravlin::bot_post_text(post);
    // The webhook rows below start from this match and spoil one thing at a time: the author's
    // name, the author as a whole, or the text.
    const Json by_webhook{
        {"webhook_id", "W"}, {"author", {{"username", "Alice (via Discord)"}}}, {"content", webhook_text}};
    struct Row {
        const char* name;
        Json message;
        PostParts post;
        bool expected;
    };
    // A null webhook id counts the same as a missing one. Whether the post came by webhook decides
    // which of the two texts is expected, so the right text by the wrong route is refused.
    // Malformed messages must give false and not throw.
    const std::vector<Row> rows{
        {"bot post", {{"content", bot_text}}, post, true},
        {"webhook post under the author's name", by_webhook, post, true},
        {"a null webhook id is a bot post", {{"webhook_id", nullptr}, {"content", bot_text}}, post, true},
        {"webhook post under another name", with(by_webhook, {{"author", {{"username", "Bob (via Discord)"}}}}),
         post, false},
        {"webhook post without an author", Json{{"webhook_id", "W"}, {"content", webhook_text}}, post, false},
        {"webhook text by the bot (no author line)", {{"content", webhook_text}}, post, false},
        {"bot text by a webhook", with(by_webhook, {{"content", bot_text}}), post, false},
        {"another time", {{"content", bot_text}}, {"Alice", "hello", "U", false}, false},
        {"another author", {{"content", bot_text}}, {"Bob", "hello", "T", false}, false},
        {"forwarded where the post was not", {{"content", bot_text}}, {"Alice", "hello", "T", true}, false},
        {"content that is not text", {{"content", 5}}, post, false},
        {"not an object", Json::array({bot_text}), post, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(gravlin::is_post_of(row.message, row.post), row.expected);
    }
}

// A sticker's image may have failed to download in the interrupted run: its post then reads
// with that sticker's note at the end. The continued copy must still know the post for its
// message, whichever of the stickers failed, and must not take a post with other notes for it.
TEST(PostText, RecognisesAPostWhoseStickerImagesFailedToDownload) {
    PostParts two_stickers{"Alice", "", "T", false};
    // The notes are kept apart from the content because they appear only after a failed download,
    // and their order here is the order they must have in a post.
    two_stickers.notes_if_download_fails = {"[sticker: wave]", "[sticker: loop]"};
    PostParts with_text = two_stickers;
    with_text.content = "hi";
    // Here the vector note is part of the content itself, so a post without it is never a match,
    // whatever happened to the other sticker.
    PostParts lottie_and_png{"Alice", "[sticker: vector]", "T", false};
    lottie_and_png.notes_if_download_fails = {"[sticker: wave]"};
    // Five notes that may each be present or absent allow 32 different texts. The rows for this
    // post pin only the two ends, all present and none present.
    PostParts many{"Alice", "", "T", false};
    for (const char* name : {"a", "b", "c", "d", "e"})
        many.notes_if_download_fails.push_back(std::string("[sticker: ") + name + "]");
    const std::string head = "-# T\n-# \u00b7 Alice\n";
    struct Row {
        const char* name;
        Json message;
        PostParts post;
        bool expected;
    };
    // Two notes give four accepted endings: none, the first, the second, or both in order. A note
    // must start on its own line when text comes before it.
    const std::vector<Row> rows{
        {"every image attached: the head alone", {{"content", head}}, two_stickers, true},
        {"the first failed", {{"content", head + "[sticker: wave]"}}, two_stickers, true},
        {"the second failed", {{"content", head + "[sticker: loop]"}}, two_stickers, true},
        {"both failed, in order", {{"content", head + "[sticker: wave]\n[sticker: loop]"}}, two_stickers, true},
        {"both failed, out of order", {{"content", head + "[sticker: loop]\n[sticker: wave]"}}, two_stickers, false},
        {"a sticker the message does not have", {{"content", head + "[sticker: other]"}}, two_stickers, false},
        {"a note on the line after the text", {{"content", head + "hi\n[sticker: loop]"}}, with_text, true},
        {"a note run into the text", {{"content", head + "hi[sticker: loop]"}}, with_text, false},
        {"a failed note after an image-less one", {{"content", head + "[sticker: vector]\n[sticker: wave]"}},
         lottie_and_png, true},
        {"the image-less note is always there", {{"content", head + "[sticker: wave]"}}, lottie_and_png, false},
        {"a webhook post when the only file failed",
         {{"webhook_id", "W"}, {"author", {{"username", "Alice (via Discord)"}}},
          {"content", "-# T\n[sticker: wave]\n[sticker: loop]"}},
         two_stickers, true},
        {"more stickers than are combined: all failed", {{"content", head + "[sticker: a]\n[sticker: b]\n"
                                                                           "[sticker: c]\n[sticker: d]\n[sticker: e]"}},
         many, true},
        {"more stickers than are combined: none failed", {{"content", head}}, many, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(gravlin::is_post_of(row.message, row.post), row.expected);
    }
}

// The line break is added only when there is text before the note. A break already at the end is
// not reused, so "hi\n" gets a second one and an empty line stays between.
TEST(PostText, AStickerNoteIsALineOfItsOwn) {
    struct Row {
        const char* name;
        std::string text;
        const char* expected;
    };
    const std::vector<Row> rows{
        {"after text", "hi", "hi\n[sticker: wave]"},
        {"alone", "", "[sticker: wave]"},
        {"after a line break", "hi\n", "hi\n\n[sticker: wave]"},
    };
    // The row is copied because append_line changes the string it is given.
    for (auto row : rows) {
        SCOPED_TRACE(row.name);
        gravlin::append_line(row.text, gravlin::sticker_note("wave"));
        EXPECT_EQ(row.text, row.expected);
    }
}

// The comparison is exact, so a single trailing space is enough to refuse a post, and so is a head
// in front of the marker. A bare JSON string equal to the marker is refused too, since it is not
// an object.
TEST(PostText, AMarkerIsTheBotsPostOfExactlyItsText) {
    const std::string marker = "> <<< END OF THREAD >>>";
    struct Row {
        const char* name;
        Json message;
        bool expected;
    };
    const std::vector<Row> rows{
        {"bot post of the text", {{"content", marker}}, true},
        {"null webhook id", {{"webhook_id", nullptr}, {"content", marker}}, true},
        {"webhook post of the text", {{"webhook_id", "W"}, {"content", marker}}, false},
        {"another text", {{"content", marker + " "}}, false},
        {"a message post", {{"content", "-# T\n-# \u00b7 Alice\n" + marker}}, false},
        {"not an object", Json(marker), false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(gravlin::is_marker(row.message, marker), row.expected);
    }
}

// System message lines go out by the bot as they are: no head, no author line, never through
// the webhook; a continued copy knows them by exactly that text.
TEST(PostText, ANoticeIsTheBotsTextAlone) {
    // The final true makes this a notice. Author and time are filled in as for other posts, but
    // the text functions add neither, since the content already carries them.
    const PostParts notice{"Alice", "-# T \u00b7 Alice joined the server.", "T", false, {}, true};
    EXPECT_EQ(gravlin::bot_post_text(notice), notice.content);
    EXPECT_EQ(gravlin::bot_posts(notice), std::vector<std::string>{notice.content});
    struct Row {
        const char* name;
        Json message;
        bool expected;
    };
    // The webhook row has the author name that would suit an ordinary post, which shows that a
    // notice is refused for its route alone.
    const std::vector<Row> rows{
        {"the bot's post of the lines", {{"id", "1"}, {"content", notice.content}}, true},
        {"the lines with a head", {{"id", "2"}, {"content", "-# T\n" + notice.content}}, false},
        {"the same text by the webhook",
         {{"id", "3"}, {"content", notice.content}, {"webhook_id", "9"}, {"author", {{"username", "Alice (via Discord)"}}}},
         false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(gravlin::is_post_of(row.message, notice), row.expected);
    }
}

}  // namespace
