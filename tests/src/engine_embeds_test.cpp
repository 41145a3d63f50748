// The sample server's #bot-feed copied by the engine onto the stand-ins, compared post by post:
// a bot's embed-only card, a link preview, and a sticker of each format.
#include "src/core/engine.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "discord/models/snowflake.hpp"
#include "support/scratch_dir.hpp"
#include "support/stand_ins.hpp"
#include "src/ui/console.hpp"

namespace {

using gravlin::MigrationEngine;
using net::awaitable;
using Json = nlohmann::ordered_json;
using testing_support::ScratchDir;
using testing_support::source_with;
using testing_support::StandIns;
using testing_support::target_with;

constexpr std::uint64_t FEED = 1191168960364544010ULL;
constexpr std::uint64_t FIRST_MESSAGE = 1191600004194304000ULL;
constexpr std::uint64_t HELLO_MESSAGE = 1191600029360128000ULL;
constexpr int FEED_SIZE = 7;
const std::string PNG_SIGNATURE("\x89PNG\r\n\x1a\n", 8);

// The sample's #bot-feed and the users who wrote in it, on a server of their own.
Json feed_source() {
    std::ifstream in(GRAVLIN_SOURCE_DIR "/sandbox/seeds/discord_sample.json");
    const Json sample = Json::parse(in);
    Json channels = Json::array();
    for (const auto& c : sample["guilds"][0]["channels"])
        if (c["id"] == std::to_string(FEED)) channels.push_back(c);
    Json source = source_with(std::move(channels));
    source["users"] = sample["users"];
    return source;
}

// The post one message of the feed must become.
struct ExpectedPost {
    const char* name;
    const char* content;
    std::optional<std::string> webhook_name;  // absent: a bot post
    Json embeds;
    std::vector<std::pair<std::string, std::string>> files;  // name, bytes
};

Json deploy_card() {
    return Json::parse(R"([{"title": "Deploy #42 finished ✅", "description": "Build **green** on `main`",
        "url": "https://ci.example.com/deploys/42", "color": 5763719, "timestamp": "2024-01-05T10:00:00.000000+00:00",
        "footer": {"text": "took 3m 12s", "icon_url": "https://ci.example.com/clock.png"},
        "image": {"url": "https://ci.example.com/deploys/42/chart.png"},
        "thumbnail": {"url": "https://ci.example.com/logo.png"},
        "author": {"name": "Deploy Bot", "url": "https://ci.example.com", "icon_url": "https://ci.example.com/bot.png"},
        "fields": [{"name": "Tests", "value": "812 passed", "inline": true},
                   {"name": "Coverage", "value": "91 %", "inline": true},
                   {"name": "Changes", "value": "3 commits by Alice, Bob", "inline": false}]}])");
}

std::vector<ExpectedPost> expected_feed(bool hello_fails) {
    std::vector<ExpectedPost> out = {
        {"a bot's card alone: the card, not a blank post", "-# 2024-01-02 04:32:59\n", "Deploy Bot (via Discord)",
         deploy_card(), {}},
        {"a link preview is left to the target", "-# 2024-01-02 04:33:00\nThe notes are out: https://blog.example.com/2-0",
         "Alice \u2728 (via Discord)", Json::array(), {}},
        {"a PNG sticker as a .png file", "-# 2024-01-02 04:33:01\n-# \u00b7 bob\n", std::nullopt, Json::array(),
         {{"wave.png", PNG_SIGNATURE + "stand-in image sticker 1191168943587328001"}}},
        {"an APNG sticker as a .png file, beside the text", "-# 2024-01-02 04:33:02\n-# \u00b7 carol\nSpinning!",
         std::nullopt, Json::array(), {{"spin.png", PNG_SIGNATURE + "stand-in image sticker 1191168943587328002"}}},
        {"a GIF sticker from the media host as a .gif file", "-# 2024-01-02 04:33:03\n-# \u00b7 \u0414\u043c\u0438\u0442\u0440\u0438\u0439\n",
         std::nullopt, Json::array(), {{"loop.gif", "GIF89a stand-in image sticker 1191168943587328004"}}},
        {"a Lottie sticker as its note", "-# 2024-01-02 04:33:04\n[sticker: vector]", "Alice \u2728 (via Discord)",
         Json::array(), {}},
        {"another server's sticker from the CDN", "-# 2024-01-02 04:33:05\n-# \u00b7 bob\n", std::nullopt, Json::array(),
         {{"hello.png", PNG_SIGNATURE + "stand-in image sticker 1191168943587329001"}}},
    };
    if (hello_fails) out.back() = {"a failed download as the sticker's note", "-# 2024-01-02 04:33:05\n[sticker: hello]",
                                   "bob (via Discord)", Json::array(), {}};
    return out;
}

class FeedCopy : public ::testing::Test {
protected:
    FeedCopy() : services_(feed_source(), target_with(Json::parse(R"([{"name": "copy", "type": 0}])"))) {}

    std::string target_id() const { return services_.target_channel("copy")["id"].get<std::string>(); }

    // Copies the feed; `before_each` runs at each progress report.
    int copy(std::function<void(int)> before_each = {}) {
        int count = -1;
        auto run_all = [&]() -> awaitable<void> {
            engine_ = std::make_unique<MigrationEngine>(services_.config(), "state.json", console_);
            auto& e = *engine_;
            co_await e.start_connections();
            e.is_running = true;
            MigrationEngine::CountProgress report = [&](int n) -> awaitable<void> {
                if (before_each) before_each(n);
                co_return;
            };
            count = co_await e.migrate_messages(FEED, target_id(), std::nullopt, report);
            e.is_running = false;
            co_await e.close_connections();
        };
        net::run(run_all());
        return count;
    }

    // A continued copy of the feed on the state file as it is.
    int continue_copy() {
        int count = -1;
        auto run_all = [&]() -> awaitable<void> {
            engine_ = std::make_unique<MigrationEngine>(services_.config(), "state.json", console_);
            auto& e = *engine_;
            co_await e.start_connections();
            e.is_running = true;
            std::optional<discord::Message> oldest;
            oldest = co_await e.discord_reader.get_first_message(FEED);
            const auto from = e.continue_point(FEED, *oldest);
            if (from) count = co_await e.continue_messages(FEED, target_id(), *from);
            e.is_running = false;
            co_await e.close_connections();
        };
        net::run(run_all());
        return count;
    }

    MigrationEngine::HistoryStats analyze() {
        MigrationEngine::HistoryStats stats;
        auto run_all = [&]() -> awaitable<void> {
            engine_ = std::make_unique<MigrationEngine>(services_.config(), "state.json", console_);
            auto& e = *engine_;
            co_await e.start_connections();
            e.is_running = true;
            stats = co_await e.analyze_migration(FEED, std::nullopt, {});
            e.is_running = false;
            co_await e.close_connections();
        };
        net::run(run_all());
        return stats;
    }

    void lose_hello_image() {
        for (auto& m : services_.discord().store().channel(FEED)->messages)
            if (m.id == HELLO_MESSAGE) m.sticker_items[0]["id"] = "1";
    }

    void expect_posts(const std::vector<ExpectedPost>& expected) {
        const Json posts = services_.corvane().messages(target_id());
        ASSERT_EQ(posts.size(), expected.size());
        for (std::size_t i = 0; i < expected.size(); ++i) {
            const auto& want = expected[i];
            const auto& post = posts[i];
            SCOPED_TRACE(want.name);
            EXPECT_EQ(post["content"], want.content);
            EXPECT_EQ(post.contains("webhook_id"), want.webhook_name.has_value());
            if (want.webhook_name) {
                EXPECT_EQ(post["author"]["username"], *want.webhook_name);
            }
            EXPECT_EQ(post["embeds"], want.embeds);
            std::vector<std::pair<std::string, std::string>> files;
            for (const auto& a : post["attachments"])
                files.emplace_back(a["filename"].get<std::string>(),
                                   services_.corvane().attachment_bytes(a["id"].get<std::string>()).value_or(""));
            EXPECT_EQ(files, want.files);
        }
    }

    ScratchDir dir_;
    StandIns services_;
    std::istringstream in_;
    std::ostringstream out_;
    gravlin::ui::Console console_{in_, out_};
    std::unique_ptr<MigrationEngine> engine_;
};

TEST_F(FeedCopy, CardsPreviewsAndStickersOfEveryFormatPostByPost) {
    EXPECT_EQ(copy(), FEED_SIZE);
    expect_posts(expected_feed(false));
}

// A card or a sticker alone is something to post: none of the feed counts as blank, so the
// warning about a bot that reads no message content stays quiet.
TEST_F(FeedCopy, ACardOrAStickerAloneIsNotBlank) {
    EXPECT_EQ(analyze(), (MigrationEngine::HistoryStats{.messages = FEED_SIZE, .threads = 0, .attachments = 0, .blank = 0}));
}

TEST_F(FeedCopy, AStickerImageThatFailsToDownloadBecomesItsNote) {
    // The last message's page is read already; its sticker's image vanishes from the CDN.
    EXPECT_EQ(copy([this](int) { lose_hello_image(); }), FEED_SIZE);
    expect_posts(expected_feed(true));
}

// A run killed before it recorded any of its posts: the continued copy must know each of them
// for its message, the card that has no text, the stickers that are only files, the Lottie
// note, and the note of an image that failed then and downloads now, and post none again.
TEST_F(FeedCopy, AContinuedCopyAdoptsCardStickerAndNotePostsOfTheStoppedRun) {
    EXPECT_EQ(copy([this](int) { lose_hello_image(); }), FEED_SIZE);
    services_.discord().store().channel(FEED)->messages.back().sticker_items[0]["id"] = "1191168943587329001";
    engine_.reset();
    std::filesystem::remove("state.json");
    std::filesystem::remove("state.json.journal");
    {
        // The time just before the first message: the channel's copy had begun, nothing is mapped.
        MigrationEngine e(services_.config(), "state.json", console_);
        e.state.update_last_message_timestamp(
            gravlin::SourceId(FEED),
            discord::format_timestamp(discord::snowflake_time(FIRST_MESSAGE) - std::chrono::milliseconds(1)));
        e.state.save();
    }
    EXPECT_EQ(continue_copy(), FEED_SIZE);
    expect_posts(expected_feed(true));
    EXPECT_EQ(engine_->last_report.created, 0);
    const Json posts = services_.corvane().messages(target_id());
    const std::vector<std::uint64_t> ids = {FIRST_MESSAGE,          1191600008388608000ULL, 1191600012582912000ULL,
                                            1191600016777216000ULL, 1191600020971520000ULL, 1191600025165824000ULL,
                                            HELLO_MESSAGE};
    for (std::size_t i = 0; i < ids.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(engine_->state.get_corvane_message_id(gravlin::SourceId(ids[i])), posts[i]["id"].get<std::string>());
    }
}

}  // namespace
