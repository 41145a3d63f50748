/*
 * Checks how one Discord message is turned into the post made for it, and which messages count as
 * blank. Small builders make a message, a file or a sticker with fixed values, and each table row
 * changes just what its case needs. The rows then go through plan_post, whose text, file list,
 * download notes and flags are compared with the row, or through is_blank. Each planned post gets
 * a text context of its own, so nothing carries over from one case to the next.
 */
#include "src/core/history_post.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "src/core/message_kind.hpp"

namespace {

using gravlin::PlannedPost;

// The fixed time is 1,700,000,000 seconds after the Unix epoch, which is 2023-11-14 22:13:20 in
// UTC. The table of regular messages expects that text as the timestamp, so the two must change
// together.
discord::Message message(std::string content) {
    discord::Message m;
    m.id = 10;
    m.author.name = "alice";
    m.content = std::move(content);
    m.created_at = discord::Timestamp(std::chrono::seconds(1'700'000'000));
    return m;
}

discord::Attachment file(std::string name) {
    discord::Attachment a;
    a.filename = std::move(name);
    return a;
}

// Sets one of two fields: the URL for a sticker that can be downloaded as an image, or the LOTTIE
// format, with the URL left at its default, for one that can only be named in a note.
discord::Sticker sticker(std::string name, bool has_image) {
    discord::Sticker s;
    s.name = std::move(name);
    if (has_image) s.url = "https://cdn.example/stickers/1.png";
    else s.format_type = discord::StickerFormat::LOTTIE;
    return s;
}

// Keeps the order, so a single vector comparison checks both which files are planned and their
// sequence.
std::vector<std::string> names(const std::vector<discord::Attachment>& files) {
    std::vector<std::string> out;
    for (const auto& f : files) out.push_back(f.filename);
    return out;
}

// What a regular message is posted as: the text a reader sees (and an unrecorded post is
// recognised by), the files fetched for it, and the notes a failed sticker download adds.
TEST(PlanPostTest, ARegularMessageBecomesItsTextFilesAndNotes) {
    struct Row {
        const char* name;
        discord::Message message;
        std::string content;
        std::vector<std::string> files;
        std::vector<std::string> notes_if_download_fails = {};
        bool forwarded = false;
    };
    // Both the message and its snapshot carry a file, because the two texts compete while the
    // files add up: the rows expect own.png and then forwarded.png whichever text wins.
    auto forward = [](std::string own, std::string snapshot) {
        auto m = message(std::move(own));
        m.flags.value = discord::MessageFlags::HAS_SNAPSHOT;
        m.attachments = {file("own.png")};
        m.message_snapshots = {{std::move(snapshot), {file("forwarded.png")}, {}}};
        return m;
    };
    auto with_mention = message("hi <@22>");
    with_mention.mentions = {discord::User{}};
    // The id has to equal the one inside <@22>; that is how the name bob is found for the text.
    with_mention.mentions.front().id = 22;
    with_mention.mentions.front().name = "bob";
    auto with_stickers = message("look");
    with_stickers.sticker_items = {sticker("wave", true), sticker("dance", false)};
    auto with_poll = message("vote");
    // The expected text is built with poll_text itself, so these rows check where the poll is
    // placed, not how it is worded.
    with_poll.poll = discord::Poll{"Lunch?", {{1, "Pizza", std::nullopt, std::nullopt}}, false};
    auto poll_only = with_poll;
    poll_only.content.clear();

    const Row rows[] = {
        {"text and files as they are", [] { auto m = message("hello"); m.attachments = {file("a.txt")}; return m; }(),
         "hello", {"a.txt"}},
        {"mentioned users by their names", with_mention, "hi @bob", {}},
        {"a forward without text of its own shows the forwarded text and files", forward("", "original"),
         "original", {"own.png", "forwarded.png"}, {}, true},
        {"a forward with text of its own keeps it", forward("mine", "original"), "mine",
         {"own.png", "forwarded.png"}, {}, true},
        {"a sticker with an image is a note only if its download fails; one without is a note",
         with_stickers, "look\n[sticker: dance]", {}, {"[sticker: wave]"}},
        {"a poll follows the text", with_poll, "vote\n" + gravlin::poll_text(*with_poll.poll), {}},
        {"a poll alone", poll_only, gravlin::poll_text(*poll_only.poll), {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        gravlin::TextContext context;
        // The empty second argument means the message heads no run of system messages.
        const PlannedPost post = gravlin::plan_post(row.message, {}, context);
        EXPECT_EQ(post.parts.content, row.content);
        EXPECT_EQ(names(post.attachments), row.files);
        EXPECT_EQ(post.parts.notes_if_download_fails, row.notes_if_download_fails);
        EXPECT_EQ(post.parts.forwarded, row.forwarded);
        EXPECT_FALSE(post.parts.notice);
        EXPECT_EQ(post.parts.author_name, "alice");
        EXPECT_EQ(post.parts.timestamp, "2023-11-14 22:13:20");
    }
}

// A system message (and the run it heads) is the bot's notice: the run's lines, no files.
TEST(PlanPostTest, ASystemMessageIsTheNoticeOfItsRun) {
    auto joined = message("");
    joined.type = static_cast<int>(discord::MessageType::USER_JOIN);
    // The file is there to be dropped: without it the check for empty attachments would prove
    // nothing.
    joined.attachments = {file("never.png")};
    gravlin::SystemGroup group;
    group.lines = "line one\nline two";
    gravlin::TextContext context;
    const PlannedPost post = gravlin::plan_post(joined, group, context);
    EXPECT_TRUE(post.parts.notice);
    EXPECT_EQ(post.parts.content, "line one\nline two");
    EXPECT_TRUE(post.attachments.empty());
    EXPECT_TRUE(post.embeds.empty());
}

TEST(PlanPostTest, OnlyAMessageWithNothingToShowIsBlank) {
    struct Row {
        const char* name;
        discord::Message message;
        bool blank;
    };
    auto system = message("");
    system.type = static_cast<int>(discord::MessageType::USER_JOIN);
    // The HAS_SNAPSHOT flag is left unset here, so the snapshot alone must be enough to make the
    // message count as not blank.
    auto forwarded_text = message("");
    forwarded_text.message_snapshots = {{"text", {}, {}}};
    const Row rows[] = {
        {"no text, file, sticker or snapshot", message(""), true},
        {"text", message("x"), false},
        {"a file", [] { auto m = message(""); m.attachments = {file("a")}; return m; }(), false},
        {"a sticker", [] { auto m = message(""); m.sticker_items = {sticker("s", true)}; return m; }(), false},
        {"a forwarded text", forwarded_text, false},
        {"a system message has its own line", system, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(gravlin::is_blank(row.message), row.blank);
    }
}

}  // namespace
