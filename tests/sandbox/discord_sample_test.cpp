// The shipped sample server as the stand-in Discord service serves it over loopback: what
// the reader sees of permissions, and what a bot without the message-content intent gets.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "net/async.hpp"
#include "net/http.hpp"
#include "sandbox/discord/service.hpp"

namespace {

using sandbox::discord::Json;
using sandbox::discord::Options;
using sandbox::discord::Service;

const std::string GUILD = "1191168914227200001";
const std::string ADMIN_ROLE = "1191168935198720001";
const std::string STAFF_ROOM = "1191168960364544008";
const std::string ANNOUNCEMENTS = "1191168960364544003";
const std::string GENERAL = "1191168960364544001";
const std::string BOT_FEED = "1191168960364544010";
constexpr unsigned long long VIEW_CHANNEL = 1ULL << 10;

class DiscordSample : public ::testing::Test {
protected:
    void start(Options options = {}) {
        service_ = Service::from_seed_file(GRAVLIN_SOURCE_DIR "/sandbox/seeds/discord_sample.json", options);
        service_->start();
    }
    // GET below /api/v10 with the seed's bot token; the decoded JSON body.
    Json get(const std::string& path) {
        net::Headers h;
        h.set("Authorization", "Bot sandbox-discord-bot-token");
        auto pool = std::make_shared<net::HttpPool>(h);
        net::HttpRequest req;
        req.url = service_->api_url() + path;
        auto reply = net::run(pool->send(std::move(req)));
        EXPECT_EQ(reply.status, 200) << path << ": " << reply.body;
        return Json::parse(reply.body);
    }

    // The status and body of a plain GET of `url` (the CDN and the media host need no token).
    std::pair<int, std::string> fetch(const std::string& url) {
        auto pool = std::make_shared<net::HttpPool>(net::Headers{});
        net::HttpRequest req;
        req.url = url;
        auto reply = net::run(pool->send(std::move(req)));
        return {reply.status, reply.body};
    }

    std::unique_ptr<Service> service_;
};

TEST_F(DiscordSample, PrivateChannelHidesFromEveryoneAndOpensForOneRole) {
    start();
    const Json channel = get("/channels/" + STAFF_ROOM);
    const Json& overwrites = channel["permission_overwrites"];
    ASSERT_EQ(overwrites.size(), 2u) << channel.dump();
    // The @everyone overwrite carries the server's own id, as on Discord.
    EXPECT_EQ(overwrites[0], (Json{{"id", GUILD}, {"type", 0}, {"allow", "0"}, {"deny", std::to_string(VIEW_CHANNEL)}}));
    EXPECT_EQ(overwrites[1], (Json{{"id", ADMIN_ROLE}, {"type", 0}, {"allow", std::to_string(VIEW_CHANNEL)}, {"deny", "0"}}));

    // The same overwrites come with the server's channel list, and a member overwrite (type 1)
    // elsewhere; channels without any carry an empty list.
    std::size_t with_member_overwrite = 0;
    for (const auto& c : get("/guilds/" + GUILD + "/channels")) {
        SCOPED_TRACE(c["name"].get<std::string>());
        ASSERT_TRUE(c["permission_overwrites"].is_array());
        if (c["id"] == STAFF_ROOM) {
            EXPECT_EQ(c["permission_overwrites"], overwrites);
        }
        for (const auto& o : c["permission_overwrites"]) {
            EXPECT_TRUE(o["allow"].is_string() && o["deny"].is_string() && o["id"].is_string());
            with_member_overwrite += o["type"] == 1 ? 1 : 0;
        }
    }
    EXPECT_EQ(with_member_overwrite, 1u);
}

TEST_F(DiscordSample, RolesCarryPermissionsAsDecimalText) {
    start();
    const Json roles = get("/guilds/" + GUILD + "/roles");
    ASSERT_GE(roles.size(), 3u);
    EXPECT_EQ(roles[0]["id"], GUILD);  // @everyone first
    for (const auto& r : roles) {
        SCOPED_TRACE(r["name"].get<std::string>());
        ASSERT_TRUE(r["permissions"].is_string());
        const auto bits = std::stoull(r["permissions"].get<std::string>());
        EXPECT_EQ(std::to_string(bits), r["permissions"].get<std::string>());
        if (r["name"] == "Admin") {
            EXPECT_NE(bits & (1ULL << 3), 0u);  // ADMINISTRATOR
        }
    }
    EXPECT_EQ(get("/guilds/" + GUILD)["roles"], roles);
}

TEST_F(DiscordSample, WithoutMessageContentOnlyTextAndFilesAreBlank) {
    Options blind;
    blind.message_content = false;
    start(blind);
    const Json page = get("/channels/" + GENERAL + "/messages?after=0&limit=100");
    ASSERT_EQ(page.size(), 100u);
    std::size_t replies = 0, forwards = 0;
    for (const auto& m : page) {
        SCOPED_TRACE(m["id"].get<std::string>());
        EXPECT_EQ(m["content"], "");
        EXPECT_TRUE(m["attachments"].empty());
        EXPECT_TRUE(m["author"]["username"].is_string());
        replies += m.contains("message_reference") ? 1 : 0;
        for (const auto& s : m.value("message_snapshots", Json::array())) {
            ++forwards;
            EXPECT_EQ(s["message"]["content"], "");
            EXPECT_TRUE(s["message"]["attachments"].empty());
        }
    }
    // The shape of the history is kept: references and snapshots still come.
    EXPECT_GT(replies, 0u);
    EXPECT_GT(forwards, 0u);
}

TEST_F(DiscordSample, BusyChannelHoldsHundredsOfMessagesWithAThread) {
    start();
    std::size_t count = 0, with_files = 0, threads = 0;
    std::string after = "0";
    while (true) {
        const Json page = get("/channels/" + GENERAL + "/messages?after=" + after + "&limit=100");
        if (page.empty()) break;
        count += page.size();
        for (const auto& m : page) {
            with_files += m["attachments"].empty() ? 0 : 1;
            threads += m.contains("thread") ? 1 : 0;
        }
        after = page.front()["id"].get<std::string>();  // newest first within a page
    }
    EXPECT_GE(count, 300u);
    EXPECT_GT(with_files, 10u);
    EXPECT_EQ(threads, 2u);
}

// #bot-feed: a bot's card, a link preview and a sticker of each format, whose images are where
// Discord keeps them: PNG and APNG on the CDN as .png, GIF only on the media host, Lottie nowhere.
TEST_F(DiscordSample, FeedServesEmbedsAndStickersWithTheirImages) {
    start();
    const Json page = get("/channels/" + BOT_FEED + "/messages?after=0&limit=100");
    ASSERT_EQ(page.size(), 7u);
    const Json& card = page[6];  // newest first
    EXPECT_EQ(card["author"]["bot"], true);
    EXPECT_EQ(card["content"], "");
    ASSERT_EQ(card["embeds"].size(), 1u);
    EXPECT_EQ(card["embeds"][0]["type"], "rich");
    EXPECT_EQ(card["embeds"][0]["fields"].size(), 3u);
    EXPECT_EQ(page[5]["embeds"][0]["type"], "article");

    struct Row {
        const char* name;
        std::string sticker_id;
        int format;
        int cdn_png, media_gif, cdn_gif;  // the statuses of the image under each address
    };
    const std::vector<Row> rows = {
        {"png", "1191168943587328001", 1, 200, 404, 404},
        {"apng", "1191168943587328002", 2, 200, 404, 404},
        {"gif", "1191168943587328004", 4, 404, 200, 404},
        {"lottie", "1191168943587328003", 3, 404, 404, 404},
        {"png of another server", "1191168943587329001", 1, 200, 404, 404},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        bool served = false;
        for (const auto& m : page)
            for (const auto& item : m.value("sticker_items", Json::array()))
                if (item["id"] == row.sticker_id) served = item["format_type"] == row.format;
        EXPECT_TRUE(served);
        EXPECT_EQ(fetch(service_->cdn_url() + "/stickers/" + row.sticker_id + ".png").first, row.cdn_png);
        EXPECT_EQ(fetch(service_->media_url() + "/stickers/" + row.sticker_id + ".gif").first, row.media_gif);
        EXPECT_EQ(fetch(service_->cdn_url() + "/stickers/" + row.sticker_id + ".gif").first, row.cdn_gif);
    }
    EXPECT_EQ(fetch(service_->cdn_url() + "/stickers/1191168943587399999.png").first, 404) << "an unknown sticker";
}

// Without the message content intent Discord empties the embeds but still names the stickers.
TEST_F(DiscordSample, WithoutMessageContentEmbedsAreEmptyAndStickersStay) {
    Options blind;
    blind.message_content = false;
    start(blind);
    std::size_t stickers = 0;
    for (const auto& m : get("/channels/" + BOT_FEED + "/messages?after=0&limit=100")) {
        EXPECT_TRUE(m["embeds"].empty());
        stickers += m.value("sticker_items", Json::array()).size();
    }
    EXPECT_EQ(stickers, 5u);
}

// #mentions and #notices as a reader gets them: each message's kind, whole users for its
// mentions, role ids, a poll as seeded, and a text longer than the target takes.
TEST_F(DiscordSample, MentionsAndNoticesServeKindsMentionsPollsAndALongText) {
    start();
    const std::string mentions = "1191168960364544011", notices = "1191168960364544012";
    std::vector<Json> walk;
    for (const auto& channel : {mentions, notices}) {
        Json page = get("/channels/" + channel + "/messages?after=0&limit=100");
        for (auto it = page.rbegin(); it != page.rend(); ++it) walk.push_back(*it);  // oldest first
    }
    ASSERT_EQ(walk.size(), 19u);
    std::vector<int> types;
    for (const auto& m : walk) types.push_back(m["type"].get<int>());
    EXPECT_EQ(types, (std::vector<int>{0, 0, 0, 0, 0, 0, 7, 6, 19, 7, 8, 8, 0, 6, 0, 63, 0, 18, 0}));
    ASSERT_EQ(walk[0]["mentions"].size(), 1u);
    EXPECT_EQ(walk[0]["mentions"][0]["username"], "bob");
    EXPECT_EQ(walk[0]["mention_roles"], Json::array({"1191168935198720002"}));
    EXPECT_TRUE(walk[2]["mentions"].empty());
    EXPECT_EQ(walk[5]["poll"]["question"]["text"], "Lunch?");
    EXPECT_TRUE(walk[5]["poll"]["results"]["is_finalized"].get<bool>());
    EXPECT_FALSE(walk[0].contains("poll"));
    // A pin notice keeps the reference to what it pinned.
    EXPECT_EQ(walk[7]["message_reference"]["message_id"], walk[0]["id"]);
    EXPECT_GT(walk[14]["content"].get<std::string>().size(), 2000u);
    EXPECT_TRUE(walk[16].contains("thread"));
    const Json thread = get("/channels/" + walk[16]["id"].get<std::string>() + "/messages?after=0&limit=100");
    ASSERT_EQ(thread.size(), 2u);
    EXPECT_EQ(thread[1]["type"], 21);  // the oldest: the thread's starter notice
}

}  // namespace
