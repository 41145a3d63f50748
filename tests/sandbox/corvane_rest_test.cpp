/*
 * Exercises the service's REST side over real HTTP requests and checks both the reply and what the
 * service has stored. Tests with the fixture get a freshly seeded, started service of their own;
 * they find ids through it directly, send requests through Api inside net::run, then read the
 * state back from the service object. Changing a budget or arming a fault has to come before the
 * requests it should affect. The last tests stand apart: they cover the upload limit, a service
 * destroyed while a reply is pending, and the seed itself.
 */
#include "sandbox/corvane/service.hpp"

#include <gtest/gtest.h>

#include "net/async.hpp"
#include "net/base64.hpp"
#include "net/multipart.hpp"
#include "sandbox/support/corvane_api.hpp"

namespace corvane_sandbox_test {
namespace {

using sandbox::corvane::Seed;
using sandbox::corvane::Service;

const std::string GUILD = "1190000000000000001";
// In the seed, but without the bot: requests for it or its channels get 403, where an id that does
// not exist gets 404.
const std::string CLOSED_GUILD = "1190000000000000002";

// Bad request bodies and what the error reply must name. Built outside the coroutines:
// g++ 12 mishandles braced JSON tables inside a coroutine frame.
struct BadBody {
    std::string name;
    Json body;
    std::string expect;  // the field named in "errors", or the error code
};

// Both ids must belong to channels that exist, so that the parent rows are refused for the
// parent's kind and not because it is unknown. The expected value is the key in "errors".
std::vector<BadBody> bad_channels(const std::string& text_id, const std::string& cat_id) {
    return {
        {"no name", Json{{"type", 0}}, "name"},
        {"text channel as parent", Json{{"name", "x"}, {"parent_id", text_id}}, "parent_id"},
        {"category inside category", Json{{"name", "x"}, {"type", 4}, {"parent_id", cat_id}}, "parent_id"},
        {"direct message type", Json{{"name", "x"}, {"type", 1}}, "type"},
        {"type out of range", Json{{"name", "x"}, {"type", 9}}, "type"},
        {"stage type", Json{{"name", "x"}, {"type", 13}}, "type"},
        {"forum type", Json{{"name", "x"}, {"type", 15}}, "type"},
        {"bitrate below the least", Json{{"name", "x"}, {"type", 2}, {"bitrate", 100}}, "bitrate"},
        {"more members than a voice channel holds", Json{{"name", "x"}, {"type", 2}, {"user_limit", 100}},
         "user_limit"},
    };
}

// Here the expected value is the error code, unlike the channel rows, which name a field. The long
// text is one character over the limit of 2000.
std::vector<BadBody> bad_messages() {
    return {
        {"empty message", Json::object(), "CANNOT_SEND_EMPTY_MESSAGE"},
        {"too long", Json{{"content", std::string(2001, 'x')}}, "INVALID_FORM_BODY"},
        {"reply to unknown message", Json{{"content", "x"}, {"message_reference", {{"message_id", "5"}}}},
         "INVALID_FORM_BODY"},
        {"embeds not an array", Json{{"content", "x"}, {"embeds", "e"}}, "INVALID_FORM_BODY"},
    };
}

class CorvaneRest : public ::testing::Test {
protected:
    CorvaneRest() : service(Seed::load(GRAVLIN_SOURCE_DIR "/sandbox/seeds/corvane_sample.json")) { service.start(); }

    // Asks the service object and sends no request, so the lookup appears in no request log and
    // spends no rate limit budget. The name must exist in the guild, since value() is taken
    // unchecked.
    std::string channel_id(const std::string& name, const std::string& guild = GUILD) {
        return service.channel_named(guild, name).value()["id"].get<std::string>();
    }

    // Built anew for each test, so messages, roles or faults left by one test cannot reach
    // another.
    Service service;
};

TEST_F(CorvaneRest, RefusesRequestsWithoutTheBotsAuthorization) {
    struct Row {
        const char* name;
        std::string header;  // empty: none sent
        int status;
    };
    // The three wrong headers each miss one thing: the right token, the "Bot" prefix, or the right
    // scheme. Prefix and token are both needed for the 200.
    const Row rows[] = {
        {"no header", "", 401},
        {"wrong token", "Bot nope", 401},
        {"bare token", service.bot_token(), 401},
        {"other scheme", "Bearer " + service.bot_token(), 401},
        {"the bot", "Bot " + service.bot_token(), 200},
    };
    net::run([&]() -> net::awaitable<void> {
        for (const auto& row : rows) {
            SCOPED_TRACE(row.name);
            Api api(service, row.header);
            const Reply r = co_await api.call("GET", "/users/@me");
            EXPECT_EQ(r.status, row.status);
            if (row.status == 401) {
                EXPECT_EQ(r.body["code"], "UNAUTHORIZED");
            }
        }
    }());
}

TEST_F(CorvaneRest, AnswersUnknownObjectsWith404AndForeignCommunitiesWith403) {
    // Fetched from the service itself, because the test needs the id of a channel that does exist;
    // a made-up id would give 404 and hide the access check.
    const std::string closed_channel = channel_id("private", CLOSED_GUILD);
    struct Row {
        const char* name;
        const char* method;
        std::string path;
        int status;
        const char* code;
    };
    // In the rows with 404 the rest of the path is valid and just the last object is unknown, so
    // the code tells which lookup failed. A known path with a method it does not take gives 405,
    // not 404.
    const Row rows[] = {
        {"unknown guild", "GET", "/guilds/42", 404, "UNKNOWN_GUILD"},
        {"guild without the bot", "GET", "/guilds/" + CLOSED_GUILD + "/channels", 403, "MISSING_ACCESS"},
        {"channel of that guild", "GET", "/channels/" + closed_channel, 403, "MISSING_ACCESS"},
        {"unknown channel", "GET", "/channels/7/messages", 404, "UNKNOWN_CHANNEL"},
        {"unknown message", "GET", "/channels/" + channel_id("general") + "/messages/9", 404, "UNKNOWN_MESSAGE"},
        {"unknown role", "DELETE", "/guilds/" + GUILD + "/roles/5", 404, "UNKNOWN_ROLE"},
        {"unknown webhook", "GET", "/webhooks/5", 404, "UNKNOWN_WEBHOOK"},
        {"unknown route", "GET", "/nothing", 404, "NOT_FOUND"},
        {"wrong method", "PUT", "/guilds/" + GUILD, 405, "METHOD_NOT_ALLOWED"},
    };
    net::run([&]() -> net::awaitable<void> {
        Api api(service);
        for (const auto& row : rows) {
            SCOPED_TRACE(row.name);
            const Reply r = co_await api.call(row.method, row.path);
            EXPECT_EQ(r.status, row.status);
            EXPECT_EQ(r.body["code"], row.code);
            EXPECT_TRUE(r.body["message"].is_string());
        }
    }());
}

TEST_F(CorvaneRest, TellsTheGatewayAddressAndTheBotsOwnCommunities) {
    net::run([&]() -> net::awaitable<void> {
        Api api(service);
        const Reply gw = co_await api.call("GET", "/gateway/bot");
        EXPECT_EQ(gw.body["url"], service.gateway_url());
        EXPECT_EQ(service.gateway_url(), "ws://127.0.0.1:" + std::to_string(service.port()) + "/gateway");
        const Reply guilds = co_await api.call("GET", "/users/@me/guilds");
        // The seed holds two communities, and the one without the bot must not be listed.
        CO_ASSERT_EQ(guilds.body.size(), 1u);
        EXPECT_EQ(guilds.body[0]["id"], GUILD);
        const Reply me = co_await api.call("GET", "/users/@me");
        EXPECT_EQ(me.body["username"], "Quillet");
        EXPECT_EQ(me.body["bot"], true);
    }());
}

TEST_F(CorvaneRest, BuildsAndTearsDownChannelStructure) {
    net::run([&]() -> net::awaitable<void> {
        Api api(service);
        const std::string base = "/guilds/" + GUILD + "/channels";
        // A category comes first because its id is needed as the parent of the text channel, and
        // both ids then feed the rows of bad bodies.
        auto pending1 = api.call("POST", base, Json{{"name", "Archive"}, {"type", 4}, {"nsfw", false}});
        const Reply cat = co_await std::move(pending1);
        CO_ASSERT_EQ(cat.status, 201);
        const std::string cat_id = cat.body["id"];
        auto pending2 = api.call(
            "POST", base, Json{{"name", "old-news"}, {"type", 0}, {"nsfw", false}, {"topic", "t"}, {"parent_id", cat_id}});
        const Reply text = co_await std::move(pending2);
        CO_ASSERT_EQ(text.status, 201);
        EXPECT_EQ(text.body["parent_id"], cat_id);
        EXPECT_EQ(text.body["topic"], "t");
        EXPECT_EQ(text.body["guild_id"], GUILD);
        const std::string text_id = text.body["id"];

        // The range-for keeps the returned vector alive for the whole loop, including the points
        // where the coroutine is suspended in a request.
        for (const auto& row : bad_channels(text_id, cat_id)) {
            SCOPED_TRACE(row.name);
            const Reply r = co_await api.call("POST", base, row.body);
            EXPECT_EQ(r.status, 400);
            EXPECT_TRUE(r.body["errors"].contains(row.expect)) << r.raw;
        }

        // An explicit null parent takes the channel out of its category.
        auto pending3 = api.call("PATCH", "/channels/" + text_id, Json{{"parent_id", nullptr}});
        const Reply moved = co_await std::move(pending3);
        EXPECT_EQ(moved.status, 200);
        EXPECT_TRUE(moved.body["parent_id"].is_null());
        // Puts the channel back into the category, so that deleting the category below has a child
        // to move out.
        auto pending4 = api.call("PATCH", "/channels/" + text_id, Json{{"parent_id", cat_id}});
        co_await std::move(pending4);

        // Deleting a category leaves its channels in place, outside any category.
        const Reply del = co_await api.call("DELETE", "/channels/" + cat_id);
        EXPECT_EQ(del.status, 200);
        // The lookup comes back empty for the deleted category, while the text channel is still
        // found and now has a null parent.
        EXPECT_FALSE(service.channel(cat_id));
        EXPECT_TRUE(service.channel(text_id).value()["parent_id"].is_null());
        const Reply listed = co_await api.call("GET", base);
        for (const auto& c : listed.body) EXPECT_NE(c["id"], cat_id);
    }());
}

// What the tool sends for each kind of channel is kept as sent, with the service's defaults
// where it sent nothing.
std::vector<BadBody> channel_kinds() {
    // Reuses BadBody for bodies that are accepted: expect holds the wanted members as JSON text
    // here, not the name of an error.
    return {
        {"voice with its settings", Json{{"name", "v"}, {"type", 2}, {"bitrate", 96000}, {"user_limit", 12}},
         R"({"type": 2, "nsfw": false, "bitrate": 96000, "user_limit": 12})"},
        {"voice without settings", Json{{"name", "v"}, {"type", 2}, {"nsfw", true}},
         R"({"type": 2, "nsfw": true, "bitrate": 64000, "user_limit": 0})"},
        {"announcement", Json{{"name", "a"}, {"type", 5}, {"nsfw", true}}, R"({"type": 5, "nsfw": true})"},
        {"text", Json{{"name", "t"}, {"type", 0}}, R"({"type": 0, "nsfw": false})"},
    };
}

TEST_F(CorvaneRest, RecordsChannelKindsWithTheirFlagAndVoiceSettings) {
    net::run([&]() -> net::awaitable<void> {
        Api api(service);
        for (const auto& row : channel_kinds()) {
            SCOPED_TRACE(row.name);
            const Reply r = co_await api.call("POST", "/guilds/" + GUILD + "/channels", row.body);
            CO_ASSERT_EQ(r.status, 201);
            const Json expected = Json::parse(row.expect);
            const Json stored = service.channel(r.body["id"].get<std::string>()).value();
            // Compares just the members listed in the row, once in the reply and once in the
            // stored channel, so generated ones such as the id need no mention.
            for (auto it = expected.begin(); it != expected.end(); ++it) {
                EXPECT_EQ(r.body[it.key()], it.value()) << it.key();
                EXPECT_EQ(stored[it.key()], it.value()) << it.key();
            }
            // The loop above cannot notice a member that should be absent. This line does: a text
            // or announcement channel must have no bitrate at all.
            EXPECT_EQ(r.body.contains("bitrate"), expected.contains("bitrate")) << "voice settings on voice only";
        }
    }());
}

TEST_F(CorvaneRest, WritesAndRemovesPermissionOverwrites) {
    const std::string rules = channel_id("rules");
    // The index relies on the seed's role order: 0 is @everyone, 1 a managed role and 2 the first
    // one that can be given out freely.
    const std::string keeper = service.roles(GUILD)[2]["id"];
    net::run([&]() -> net::awaitable<void> {
        Api api(service);
        const std::string path = "/channels/" + rules + "/permissions/";
        auto pending5 = api.call("PUT", path + keeper, Json{{"type", 0}, {"allow", "1024"}, {"deny", "0"}});
        Reply r = co_await std::move(pending5);
        EXPECT_EQ(r.status, 204);
        // The seed already has one overwrite on this channel; the PUT for another role adds the
        // second.
        EXPECT_EQ(service.channel(rules).value()["permission_overwrites"].size(), 2u);
        // No role has the id 77, so this is a 404 for the target. The request after it has a valid
        // target but a type that is not accepted, and gets 400.
        auto pending6 = api.call("PUT", path + "77", Json{{"type", 0}});
        r = co_await std::move(pending6);
        EXPECT_EQ(r.status, 404);
        auto pending7 = api.call("PUT", path + keeper, Json{{"type", 3}});
        r = co_await std::move(pending7);
        EXPECT_EQ(r.status, 400);

        // A copy of the list as it stands, so that the deletions in the loop do not change what is
        // being walked through.
        const Json overwrites = service.channel(rules).value()["permission_overwrites"];
        for (const auto& ow : overwrites) {
            r = co_await api.call("DELETE", path + ow["id"].get<std::string>());
            EXPECT_EQ(r.status, 204);
        }
        EXPECT_TRUE(service.channel(rules).value()["permission_overwrites"].empty());
        // The overwrite went in the loop, so a second deletion finds nothing and gets 404 instead
        // of passing silently.
        r = co_await api.call("DELETE", path + keeper);
        EXPECT_EQ(r.status, 404);
    }());
}

TEST_F(CorvaneRest, ManagesRolesButKeepsEveryoneAndManagedRoles) {
    net::run([&]() -> net::awaitable<void> {
        Api api(service);
        const std::string base = "/guilds/" + GUILD + "/roles";
        auto pending8 = api.call(
            "POST", base, Json{{"color", 0}, {"hoist", false}, {"mentionable", false}, {"name", "Sailor"}, {"permissions", "8"}});
        const Reply created = co_await std::move(pending8);
        CO_ASSERT_EQ(created.status, 200);
        EXPECT_EQ(created.body["name"], "Sailor");
        EXPECT_EQ(created.body["permissions"], "8");
        EXPECT_EQ(created.body["managed"], false);

        // Read after the new role was made and so includes it, which is why the count at the end
        // is one less than this size.
        const Json roles = service.roles(GUILD);
        // The @everyone role has the same id as its community. The deletion below relies on it
        // when it uses the guild's id as a role id.
        EXPECT_EQ(roles[0]["id"], GUILD);
        EXPECT_EQ(roles[0]["name"], "@everyone");
        const std::string managed = roles[1]["id"];
        EXPECT_EQ((co_await api.call("DELETE", base + "/" + GUILD)).status, 400);
        EXPECT_EQ((co_await api.call("DELETE", base + "/" + managed)).status, 400);
        const std::string sailor = created.body["id"];
        EXPECT_EQ((co_await api.call("DELETE", base + "/" + sailor)).status, 204);
        EXPECT_EQ(service.roles(GUILD).size(), roles.size() - 1);
    }());
}

TEST_F(CorvaneRest, AcceptsImagesOnlyAsDataUris) {
    const std::string gif = "data:image/gif;base64," + net::base64_encode("GIF89a....");
    struct Row {
        const char* name;
        // A Json and not a string, so that one row can send a number.
        Json image;
        int status;
    };
    const Row rows[] = {
        {"png data uri", png_data_uri(), 201},
        {"gif data uri", gif, 201},
        {"webp data uri", "data:image/webp;base64," + net::base64_encode("RIFF....WEBPVP8 "), 201},
        {"plain url", "https://example.invalid/e.png", 400},
        {"other media type", "data:text/plain;base64,aGk=", 400},
        {"broken base64", "data:image/png;base64,***", 400},
        {"empty image", "data:image/png;base64,", 400},
        {"not a string", 12, 400},
    };
    net::run([&]() -> net::awaitable<void> {
        Api api(service);
        int n = 0;
        for (const auto& row : rows) {
            SCOPED_TRACE(row.name);
            auto pending9 = api.call("POST", "/guilds/" + GUILD + "/emojis",
                                              Json{{"name", "e" + std::to_string(n++)}, {"image", row.image}});
            const Reply r = co_await std::move(pending9);
            EXPECT_EQ(r.status, row.status) << r.raw;
            if (row.status == 400) {
                EXPECT_TRUE(r.body["errors"].contains("image"));
            }
        }
        // The accepted uploads are the png, the gif and the webp, in that order, so the webp is
        // last. The gif is at index 3 because two emojis come before the uploads; changing the
        // seed's emojis moves it.
        EXPECT_EQ(service.emojis(GUILD).back()["animated"], false);
        EXPECT_EQ(service.emojis(GUILD)[3]["animated"], true);

        // Community icon and banner: a data URI is stored, null removes it.
        auto pending10 = api.call("PATCH", "/guilds/" + GUILD, Json{{"icon", png_data_uri()}, {"banner", gif}});
        Reply r = co_await std::move(pending10);
        EXPECT_EQ(r.status, 200);
        EXPECT_TRUE(r.body["icon"].is_string());
        // The banner was made from the gif, and the "a_" at the front of its stored name marks an
        // animated image.
        EXPECT_TRUE(r.body["banner"].get<std::string>().starts_with("a_"));
        EXPECT_EQ(service.image(r.body["icon"]).value().mime, "image/png");
        // A member set to null removes the image, while one left out is not touched: the banner is
        // still there afterwards.
        auto pending11 = api.call("PATCH", "/guilds/" + GUILD, Json{{"icon", nullptr}});
        r = co_await std::move(pending11);
        EXPECT_TRUE(r.body["icon"].is_null());
        EXPECT_TRUE(r.body["banner"].is_string());
        // The name alone would be accepted. It must stay as it was, because one bad member refuses
        // the whole request and nothing of it is applied.
        auto pending12 = api.call("PATCH", "/guilds/" + GUILD, Json{{"name", "Renamed"}, {"banner", "http://x/b.png"}});
        r = co_await std::move(pending12);
        EXPECT_EQ(r.status, 400);
        EXPECT_EQ(service.guild(GUILD).value()["name"], "Harbour Commons");
    }());
}

TEST_F(CorvaneRest, PostsMessagesAsJsonAndAsMultipartUploads) {
    const std::string general = channel_id("general");
    net::run([&]() -> net::awaitable<void> {
        Api api(service);
        const std::string path = "/channels/" + general + "/messages";
        auto pending13 = api.call("POST", path, Json{{"content", "hello"}});
        const Reply first = co_await std::move(pending13);
        CO_ASSERT_EQ(first.status, 200);
        EXPECT_EQ(first.body["author"]["id"], service.bot_user_id());
        EXPECT_EQ(first.body["channel_id"], general);

        // An upload puts the message's JSON in the field payload_json and the bytes in files[n];
        // the id in "attachments" is that n, so 0 goes with a.png and 1 with b.txt.
        net::Multipart form;
        const Json payload{{"content", "with files"},
                           {"message_reference", {{"message_id", first.body["id"]}, {"channel_id", general}}},
                           {"attachments", Json::array({{{"id", 0}, {"filename", "a.png"}}, {{"id", 1}, {"filename", "b.txt"}}})}};
        form.add_field("payload_json", payload.dump(), "application/json");
        // The length of 6 is needed because the bytes contain a NUL; without it the string would
        // end after four bytes. The size and the stored bytes are checked against it below.
        form.add_file("files[0]", "a.png", std::string("\x89PNG\0\x01", 6));
        form.add_file("files[1]", "b.txt", "bee");
        net::HttpRequest req;
        req.method = "POST";
        req.url = api.api_url + path;
        // The header carries the boundary the form was written with, and the body cannot be split
        // into parts without it.
        req.headers.set("Content-Type", form.content_type());
        req.body = form.body();
        const Reply upload = co_await api.send(req);
        CO_ASSERT_EQ(upload.status, 200);
        const Json& atts = upload.body["attachments"];
        CO_ASSERT_EQ(atts.size(), 2u);
        EXPECT_EQ(atts[0]["filename"], "a.png");
        EXPECT_EQ(atts[0]["size"], 6);
        EXPECT_EQ(atts[1]["filename"], "b.txt");
        EXPECT_EQ(service.attachment_bytes(atts[0]["id"]).value(), std::string("\x89PNG\0\x01", 6));
        EXPECT_EQ(upload.body["message_reference"]["message_id"], first.body["id"]);
        // The attachment URL serves the bytes.
        net::HttpRequest download;
        download.url = atts[1]["url"].get<std::string>();
        const Reply fetched = co_await api.send(download);
        EXPECT_EQ(fetched.raw, "bee");

        for (const auto& row : bad_messages()) {
            SCOPED_TRACE(row.name);
            const Reply r = co_await api.call("POST", path, row.body);
            EXPECT_EQ(r.status, 400);
            EXPECT_EQ(r.body["code"], row.expect);
        }
        // Talk is a category, and a message sent to a category is refused even though the channel
        // exists.
        auto pending14 = api.call("POST", "/channels/" + channel_id("Talk") + "/messages",
                                                    Json{{"content", "x"}});
        const Reply to_category = co_await std::move(pending14);
        EXPECT_EQ(to_category.status, 400);
        // The greeting and the upload. The refused requests left nothing behind, and the seed has
        // no messages in this channel.
        EXPECT_EQ(service.messages(general).size(), 2u);
    }());
}

// A file over the service's upload limit is refused whole with 413 and an error body naming
// the file and the limit, as the service answers; one of exactly the limit is stored. The rows
// run on a small limit (a 25 MiB upload would cost seconds); the default is the service's.
TEST(CorvaneUploadLimit, AFileOverTheLimitIsRefusedWith413) {
    // 25 << 20 is 26,214,400 bytes, which is 25 MiB.
    EXPECT_EQ(sandbox::corvane::Options{}.max_file_size, 25u << 20);
    sandbox::corvane::Options options;
    options.max_file_size = 1024;
    Service service(Seed::load(GRAVLIN_SOURCE_DIR "/sandbox/seeds/corvane_sample.json"), options);
    service.start();
    const std::string general = service.channel_named(GUILD, "general").value()["id"].get<std::string>();
    // Taken first so that the check at the end counts just what this test added.
    const auto before = service.messages(general).size();
    net::run([&]() -> net::awaitable<void> {
        Api api(service);
        // The last size that passes and the first that does not. The limit applies to the file's
        // own bytes: the whole request is larger than 1024 bytes in both cases.
        for (const std::size_t size : {std::size_t{1024}, std::size_t{1025}}) {
            SCOPED_TRACE(size);
            net::Multipart form;
            form.add_field("payload_json", Json{{"content", "big"}}.dump(), "application/json");
            form.add_file("files[0]", "clip.mp4", std::string(size, 'v'));
            net::HttpRequest req;
            req.method = "POST";
            req.url = api.api_url + "/channels/" + general + "/messages";
            req.headers.set("Content-Type", form.content_type());
            req.body = form.body();
            const Reply r = co_await api.send(req);
            if (size == 1024) {
                EXPECT_EQ(r.status, 200);
                continue;
            }
            EXPECT_EQ(r.status, 413);
            EXPECT_EQ(r.body["code"], "REQUEST_ENTITY_TOO_LARGE");
            // The limit in the message follows the option: 1024 bytes are written as 1 KiB.
            EXPECT_EQ(r.body["message"], "File clip.mp4 is larger than the 1 KiB upload limit");
        }
    }());
    // One more message, from the file of exactly 1024 bytes; the refused upload stored no message,
    // not even its text.
    EXPECT_EQ(service.messages(general).size(), before + 1);
}

// The limit counts characters (code points), not bytes, and the refusal names the field, so
// a client can tell a text too long from any other bad request.
TEST_F(CorvaneRest, MessageTextIsLimitedToTwoThousandCharacters) {
    const std::string general = channel_id("general");
    auto repeat = [](const std::string& unit, std::size_t n) {
        std::string out;
        for (std::size_t i = 0; i < n; ++i) out += unit;
        return out;
    };
    struct Row {
        const char* name;
        std::string content;
        int status;
    };
    // In UTF-8 the accented letter takes two bytes and the emoji four, so the accepted texts are
    // 4,000 and 8,000 bytes long. The emoji would also be two units each in UTF-16, which rules
    // out a count of such units.
    const std::vector<Row> rows{
        {"2,000 two-byte characters pass", repeat("\u00e9", 2000), 200},
        {"2,000 emoji pass", repeat("\U0001F389", 2000), 200},
        {"2,001 characters are refused", repeat("\u00e9", 2001), 400},
    };
    net::run([&]() -> net::awaitable<void> {
        Api api(service);
        const std::string path = "/channels/" + general + "/messages";
        for (const auto& row : rows) {
            SCOPED_TRACE(row.name);
            auto pending = api.call("POST", path, Json{{"content", row.content}});
            const Reply r = co_await std::move(pending);
            EXPECT_EQ(r.status, row.status);
            if (row.status == 400) {
                EXPECT_EQ(r.body["code"], "INVALID_FORM_BODY");
                EXPECT_TRUE(r.body["errors"].contains("content")) << r.body.dump();
            }
        }
    }());
}

TEST_F(CorvaneRest, PagesMessagesNewestFirst) {
    const std::string general = channel_id("general");
    net::run([&]() -> net::awaitable<void> {
        Api api(service);
        const std::string path = "/channels/" + general + "/messages";
        std::vector<std::string> ids;
        for (int i = 0; i < 5; ++i) {
            auto pending15 = api.call("POST", path, Json{{"content", std::to_string(i)}});
            ids.push_back((co_await std::move(pending15)).body["id"]);
        }
        // Joins the texts in the order of the reply. The messages are named 0 to 4 by age, so "43"
        // means the newest came first.
        auto contents = [](const Reply& r) {
            std::string s;
            for (const auto& m : r.body) s += m["content"].get<std::string>();
            return s;
        };
        EXPECT_EQ(contents(co_await api.call("GET", path + "?limit=2")), "43");
        // The id given is itself left out: before message 3 come 2 and 1.
        EXPECT_EQ(contents(co_await api.call("GET", path + "?limit=2&before=" + ids[3])), "21");
        // Four messages are newer than message 0. The page takes the two closest to it, 1 and 2,
        // not the two newest, and still lists them newest first.
        EXPECT_EQ(contents(co_await api.call("GET", path + "?limit=2&after=" + ids[0])), "21");
        EXPECT_EQ(contents(co_await api.call("GET", path + "?after=" + ids[4])), "");
        EXPECT_EQ((co_await api.call("GET", path + "?limit=0")).status, 400);
        EXPECT_EQ((co_await api.call("DELETE", path + "/" + ids[4])).status, 204);
        // The deleted message 4 is gone from the list, so message 3 is now the newest.
        EXPECT_EQ(contents(co_await api.call("GET", path + "?limit=1")), "3");
    }());
}

TEST_F(CorvaneRest, ExecutesWebhooksThroughTheirToken) {
    const std::string general = channel_id("general");
    net::run([&]() -> net::awaitable<void> {
        Api api(service);
        const Reply listed = co_await api.call("GET", "/channels/" + general + "/webhooks");
        // The seed provides this one webhook. It is also the one left at the end, after the second
        // has been made and deleted.
        CO_ASSERT_EQ(listed.body.size(), 1u);
        EXPECT_EQ(listed.body[0]["name"], "Quillet-Migrator");
        auto pending16 = api.call("POST", "/channels/" + general + "/webhooks", Json{{"name", "Second"}});
        const Reply made = co_await std::move(pending16);
        CO_ASSERT_EQ(made.status, 200);
        const std::string id = made.body["id"];
        const std::string token = made.body["token"];
        EXPECT_FALSE(token.empty());
        EXPECT_EQ(made.body["channel_id"], general);
        EXPECT_EQ(made.body["guild_id"], GUILD);

        // Stands for a caller without the bot's authorization: the token in the path is enough to
        // execute a webhook, but not to delete it by its id alone.
        Api anonymous(service, "");
        const std::string hook = "/webhooks/" + id + "/" + token;
        auto pending17 = anonymous.call(
            "POST", hook + "?wait=true", Json{{"content", "hi"}, {"username", "Ada (via Discord)"}, {"avatar_url", "https://a/b.png"}});
        const Reply waited = co_await std::move(pending17);
        CO_ASSERT_EQ(waited.status, 200);
        EXPECT_EQ(waited.body["author"]["username"], "Ada (via Discord)");
        EXPECT_EQ(waited.body["webhook_id"], id);
        EXPECT_EQ(waited.body["content"], "hi");
        // Without wait=true the reply is 204 and empty, yet the message is stored: the count of 2
        // below includes it.
        auto pending18 = anonymous.call("POST", hook, Json{{"content", "quiet"}});
        const Reply silent = co_await std::move(pending18);
        EXPECT_EQ(silent.status, 204);
        EXPECT_TRUE(silent.raw.empty());
        EXPECT_EQ(service.messages(general).size(), 2u);

        auto pending19 = anonymous.call("POST", "/webhooks/" + id + "/wrong", Json{{"content", "x"}});
        EXPECT_EQ((co_await std::move(pending19)).status, 401);
        EXPECT_EQ((co_await anonymous.call("DELETE", "/webhooks/" + id)).status, 401);
        // The webhook's own avatar has to be image data, so a plain URL is refused, though a URL
        // is accepted as avatar_url for a single message.
        auto pending20 = api.call("PATCH", "/webhooks/" + id, Json{{"avatar", "https://a/b.png"}});
        EXPECT_EQ((co_await std::move(pending20)).status, 400);
        EXPECT_EQ((co_await api.call("DELETE", "/webhooks/" + id)).status, 204);
        EXPECT_EQ(service.webhooks(general).size(), 1u);
    }());
}

TEST_F(CorvaneRest, SendsRateLimitHeadersAndA429WhenABucketIsOverspent) {
    // Makes the 10 s window pass in about a fifth of a second of real time.
    net::ScopedClockSpeed fast(50.0);
    // The budget is set for the route with its placeholder, not for one channel; the requests for
    // two channels then show that each has a bucket of its own under it.
    service.rate_limits().set_route_budget("GET /channels/{channel_id}", 2, net::Duration{10.0});
    const std::string general = channel_id("general");
    const std::string rules = channel_id("rules");
    net::run([&]() -> net::awaitable<void> {
        Api api(service);
        const Reply a = co_await api.call("GET", "/channels/" + general);
        EXPECT_EQ(a.headers.get("X-RateLimit-Limit"), "2");
        EXPECT_EQ(a.headers.get("X-RateLimit-Remaining"), "1");
        EXPECT_TRUE(a.headers.get("X-RateLimit-Bucket").has_value());
        const double reset = std::stod(a.headers.get("X-RateLimit-Reset-After").value());
        EXPECT_GT(reset, 0.0);
        EXPECT_LE(reset, 10.0);
        const Reply b = co_await api.call("GET", "/channels/" + general);
        EXPECT_EQ(b.headers.get("X-RateLimit-Remaining"), "0");
        // The third request within the window, one over the budget of 2. The refusal comes from
        // this route's bucket, so it is not marked as global.
        const Reply c = co_await api.call("GET", "/channels/" + general);
        EXPECT_EQ(c.status, 429);
        EXPECT_EQ(c.body["global"], false);
        EXPECT_GT(c.body["retry_after"].get<double>(), 0.0);
        // Another channel is another bucket.
        EXPECT_EQ((co_await api.call("GET", "/channels/" + rules)).status, 200);
        // Waits as long as the reply says, with 0.05 s to spare so that the next request falls
        // clearly after the end of the window.
        co_await net::sleep(net::Duration{c.body["retry_after"].get<double>() + 0.05});
        EXPECT_EQ((co_await api.call("GET", "/channels/" + general)).status, 200);
    }());
}

TEST_F(CorvaneRest, AnOverspentGlobalBudgetAnswersAGlobal429) {
    net::ScopedClockSpeed fast(50.0);
    // Has to be in place before the first request, as the test counts from there: two requests in
    // different buckets spend it, and the third is refused although its own route is unused.
    service.rate_limits().set_global_budget(2, net::Duration{10.0});
    const std::string general = channel_id("general");
    const std::string rules = channel_id("rules");
    net::run([&]() -> net::awaitable<void> {
        Api api(service);
        EXPECT_EQ((co_await api.call("GET", "/channels/" + general)).status, 200);
        EXPECT_EQ((co_await api.call("GET", "/channels/" + rules)).status, 200);
        const Reply limited = co_await api.call("GET", "/users/@me");
        EXPECT_EQ(limited.status, 429);
        EXPECT_EQ(limited.body["global"], true);
        EXPECT_EQ(limited.headers.get("X-RateLimit-Global"), "true");
        EXPECT_GT(limited.body["retry_after"].get<double>(), 0.0);
    }());
}

TEST_F(CorvaneRest, InjectsFaultsPerRouteAndLogsEveryRequest) {
    net::ScopedClockSpeed fast(50.0);
    const std::string general = channel_id("general");
    // Faults and the request log go by the route with its placeholder, while the requests
    // themselves carry the real channel id.
    const std::string route = "/channels/{channel_id}/messages";
    net::run([&]() -> net::awaitable<void> {
        Api api(service);
        const std::string path = "/channels/" + general + "/messages";
        // The GET that follows passes without using up the fault. The two POSTs after it do, and
        // the third goes through.
        service.faults().fail({2, "POST", route}, 503);
        EXPECT_EQ((co_await api.call("GET", "/users/@me")).status, 200);
        auto pending21 = api.call("POST", path, Json{{"content", "a"}});
        EXPECT_EQ((co_await std::move(pending21)).status, 503);
        auto pending22 = api.call("POST", path, Json{{"content", "a"}});
        EXPECT_EQ((co_await std::move(pending22)).status, 503);
        auto pending23 = api.call("POST", path, Json{{"content", "a"}});
        EXPECT_EQ((co_await std::move(pending23)).status, 200);
        // The two failed requests stored nothing: a fault answers in place of the route's normal
        // work.
        EXPECT_EQ(service.messages(general).size(), 1u);

        // With neither method nor route given, the fault hits the very next request, whatever it
        // is.
        service.faults().rate_limit({1}, 2.5, true);
        const Reply limited = co_await api.call("GET", "/users/@me");
        EXPECT_EQ(limited.status, 429);
        EXPECT_EQ(limited.body["global"], true);
        EXPECT_EQ(limited.body["retry_after"], 2.5);
        EXPECT_EQ(limited.headers.get("X-RateLimit-Global"), "true");

        service.faults().delay({1, "GET"}, net::Duration{3.0});
        const auto before = net::Clock::now();
        EXPECT_EQ((co_await api.call("GET", "/users/@me")).status, 200);
        // Both times are read from the sped-up clock, so the 3 s are virtual and take about 0.06 s
        // of real time.
        EXPECT_GE(net::seconds_between(before, net::Clock::now()), 3.0);

        // The count of -1 keeps the fault armed without end, so it has to be cleared before the
        // last request can succeed.
        service.faults().drop({-1, "GET", "/users/@me"});
        bool dropped = false;
        try {
            co_await api.call("GET", "/users/@me");
        } catch (const net::TransportError&) {
            dropped = true;
        }
        EXPECT_TRUE(dropped);
        service.faults().clear();
        EXPECT_EQ((co_await api.call("GET", "/users/@me")).status, 200);
    }());

    // The log also holds the requests a fault answered: the two with 503 and the one that passed
    // make three.
    const auto posts = service.requests().matching("POST", route);
    // A plain ASSERT works here, outside the coroutine. It ends the test by a return statement,
    // which a coroutine may not contain.
    ASSERT_EQ(posts.size(), 3u);
    // The logged path has the version prefix that the route leaves out.
    EXPECT_EQ(posts[0].path, "/v1/channels/" + general + "/messages");
    EXPECT_EQ(posts[0].headers.get("Authorization"), "Bot " + service.bot_token());
    EXPECT_EQ(Json::parse(posts[0].body)["content"], "a");
    service.requests().clear();
    EXPECT_TRUE(service.requests().entries().empty());
}

TEST_F(CorvaneRest, ChangesMembersRolesAndBans) {
    const std::string tove = "1180000000000000003";
    const std::string keeper = service.roles(GUILD)[2]["id"];
    net::run([&]() -> net::awaitable<void> {
        Api api(service);
        const std::string member = "/guilds/" + GUILD + "/members/" + tove;
        EXPECT_EQ((co_await api.call("PUT", member + "/roles/" + keeper)).status, 204);
        // Giving the same role again is accepted and changes nothing: the member ends with two
        // roles, the one from the seed and this one.
        EXPECT_EQ((co_await api.call("PUT", member + "/roles/" + keeper)).status, 204);
        Reply r = co_await api.call("GET", member);
        EXPECT_EQ(r.body["roles"].size(), 2u);
        EXPECT_EQ(r.body["nick"], "Tove K");
        EXPECT_EQ((co_await api.call("DELETE", member + "/roles/" + keeper)).status, 204);
        // The guild's id is also the id of @everyone, a role that cannot be given to a member.
        EXPECT_EQ((co_await api.call("PUT", member + "/roles/" + GUILD)).status, 400);

        auto timed_out = api.call("PATCH", member, Json{{"communication_disabled_until", "2030-01-01T00:00:00Z"}});
        r = co_await std::move(timed_out);
        EXPECT_EQ(r.body["communication_disabled_until"], "2030-01-01T00:00:00Z");
        // Null lifts the timeout, and the same request changes the nickname, so both members of
        // one PATCH take effect.
        auto lifted = api.call("PATCH", member, Json{{"communication_disabled_until", nullptr}, {"nick", "T"}});
        r = co_await std::move(lifted);
        EXPECT_TRUE(r.body["communication_disabled_until"].is_null());
        EXPECT_EQ(r.body["nick"], "T");

        r = co_await api.call("GET", "/guilds/" + GUILD + "/members?limit=2");
        EXPECT_EQ(r.body.size(), 2u);
        // A ban also removes the member, hence the 404 on the next line. Lifting the ban works
        // once; the second attempt finds none.
        EXPECT_EQ((co_await api.call("PUT", "/guilds/" + GUILD + "/bans/" + tove)).status, 204);
        EXPECT_EQ((co_await api.call("GET", member)).status, 404);
        EXPECT_EQ((co_await api.call("DELETE", "/guilds/" + GUILD + "/bans/" + tove)).status, 204);
        EXPECT_EQ((co_await api.call("DELETE", "/guilds/" + GUILD + "/bans/" + tove)).status, 404);
        // The bot cannot remove itself.
        EXPECT_EQ((co_await api.call("DELETE", "/guilds/" + GUILD + "/members/" + service.bot_user_id())).status, 403);
    }());
}

TEST_F(CorvaneRest, ReactsWithUnicodeAndCommunityEmojis) {
    const std::string general = channel_id("general");
    const Json emoji = service.emojis(GUILD)[0];
    // A community emoji is addressed as name:id, a Unicode one by its percent-encoded UTF-8 bytes.
    const std::string custom = emoji["name"].get<std::string>() + ":" + emoji["id"].get<std::string>();
    net::run([&]() -> net::awaitable<void> {
        Api api(service);
        auto posted = api.call("POST", "/channels/" + general + "/messages", Json{{"content", "react to me"}});
        const Reply m = co_await std::move(posted);
        const std::string base = "/channels/" + general + "/messages/" + m.body["id"].get<std::string>() + "/reactions/";
        EXPECT_EQ((co_await api.call("PUT", base + "%F0%9F%91%8D/@me")).status, 204);
        EXPECT_EQ((co_await api.call("PUT", base + custom + "/@me")).status, 204);
        // Has the right form, but no emoji of the community has this id, so it is refused and adds
        // no third entry to the list read below.
        EXPECT_EQ((co_await api.call("PUT", base + "nope:123/@me")).status, 400);

        const Json stored = service.messages(general)[0]["reactions"];
        CO_ASSERT_EQ(stored.size(), 2u);
        // The path was decoded before it was stored: these are the four bytes that %F0%9F%91%8D
        // stands for.
        EXPECT_EQ(stored[0]["emoji"]["name"], "\xF0\x9F\x91\x8D");
        EXPECT_EQ(stored[0]["count"], 1);
        EXPECT_EQ(stored[0]["me"], true);
        EXPECT_EQ(stored[1]["emoji"]["id"], emoji["id"]);

        const Reply users = co_await api.call("GET", base + "%F0%9F%91%8D?limit=5");
        CO_ASSERT_EQ(users.body.size(), 1u);
        EXPECT_EQ(users.body[0]["id"], service.bot_user_id());
        EXPECT_EQ((co_await api.call("DELETE", base + "%F0%9F%91%8D/@me")).status, 204);
        // The bot was the only one to react with it, so the entry disappears instead of staying
        // with a count of 0.
        EXPECT_EQ(service.messages(general)[0]["reactions"].size(), 1u);
        // Cutting off the final slash gives the path of the whole collection, and deleting that
        // clears the remaining reactions. The message then has no "reactions" member at all,
        // rather than an empty list.
        EXPECT_EQ((co_await api.call("DELETE", base.substr(0, base.size() - 1))).status, 204);
        EXPECT_FALSE(service.messages(general)[0].contains("reactions"));
    }());
}

TEST(CorvaneServiceLifetime, ASlowReplyThatOutlivesTheServiceIsDropped) {
    net::ScopedClockSpeed fast(100.0);
    // Held by pointer so that the test can destroy the service at a chosen moment, while its
    // handler is still waiting.
    auto service = std::make_unique<Service>(Seed::minimal());
    service->start();
    service->faults().delay({1}, net::Duration{2.0});
    net::run([&]() -> net::awaitable<void> {
        Api api(*service);
        bool timed_out = false;
        try {
            // The client gives up after 0.5 s of a 2 s delay, which leaves the handler asleep with
            // about 1.5 s to go.
            co_await net::with_timeout(api.call("GET", "/users/@me"), net::Duration{0.5});
        } catch (const net::TimeoutError&) {
            timed_out = true;
        }
        EXPECT_TRUE(timed_out);
    }());
    // Must come after net::run has returned, because the coroutine and its Api use the service.
    // The sleep that follows is longer than the rest of the delay, so the handler does wake up
    // within the test.
    service.reset();
    // The handler wakes up after its delay with the service gone.
    net::run(net::sleep(net::Duration{3.0}));
}

TEST(CorvaneSeed, RejectsSeedsWithoutTokenOrWithMalformedLists) {
    struct Row {
        const char* name;
        const char* text;
    };
    // The rows go deeper step by step: unreadable text, a missing token, then a wrong type at the
    // top level and one inside a guild.
    const Row rows[] = {
        {"not json", "{"},
        {"no token", R"({"bot": {}})"},
        {"guilds not a list", R"({"bot": {"token": "t"}, "guilds": {}})"},
        {"channels not a list", R"({"bot": {"token": "t"}, "guilds": [{"channels": 3}]})"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_THROW(Seed::parse(row.text), std::invalid_argument);
    }
    // A file that cannot be read is reported by the same exception type as bad content, so callers
    // need to catch just one.
    EXPECT_THROW(Seed::load("/nonexistent/seed.json"), std::invalid_argument);
}

TEST(CorvaneSeed, GeneratesIdsAndLinksChannelsRolesAndMembersByName) {
    // The service is not started here: the seed's data can be read as soon as it is constructed.
    Service service(Seed::minimal("tok"));
    const std::string guild = service.guild_id();
    const Json channels = service.channels(guild);
    ASSERT_EQ(channels.size(), 3u);
    // The seed refers to the parent by name. In the finished channel the name has become the
    // generated id of the category at index 0.
    EXPECT_EQ(channels[1]["parent_id"], channels[0]["id"]);
    const Json roles = service.roles(guild);
    const Json members = service.members(guild);
    ASSERT_EQ(members.size(), 2u);  // the bot joins its communities
    EXPECT_EQ(members[0]["user"]["id"], service.bot_user_id());
    // Index 0 among the roles is @everyone, so the member's own first role is the one at index 1.
    EXPECT_EQ(members[1]["roles"][0], roles[1]["id"]);
    // Fresh ids are snowflakes of the present time, increasing.
    const auto id = std::stoull(channels[2]["id"].get<std::string>());
    // A snowflake keeps its time in milliseconds above the low 22 bits. The bound of
    // 300,000,000,000 ms is about nine and a half years after the epoch the ids count from, so
    // small made-up numbers would fail here.
    EXPECT_GT(id >> 22, 300000000000ULL);
    EXPECT_LT(std::stoull(channels[0]["id"].get<std::string>()), id);
}

}  // namespace
}  // namespace corvane_sandbox_test
