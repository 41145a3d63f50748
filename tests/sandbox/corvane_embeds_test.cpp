// Embeds on the stand-in Corvane service: kept on the message as sent, by the bot and through a
// webhook, and refused past the service's limits with the place of the fault.
#include "sandbox/corvane/service.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net/async.hpp"
#include "sandbox/support/corvane_api.hpp"

namespace corvane_sandbox_test {
namespace {

using sandbox::corvane::Seed;
using sandbox::corvane::Service;

// The id must match a community in the seed file that has a channel called general, because the
// test looks that channel up and takes value() of the result unchecked.
const std::string COMMUNITY = "1190000000000000001";

// Counts pieces, not bytes: 256 pieces of the two-byte "\xc3\xa9" make 256 characters in 512
// bytes, which is how one row tells a character limit from a byte limit.
std::string text_of(std::size_t count, const std::string& piece = "x") {
    std::string out;
    for (std::size_t i = 0; i < count; ++i) out += piece;
    return out;
}

Json card() {
    return Json{{"title", "Deploy #42"},
                {"description", "green"},
                {"url", "https://ci.test/42"},
                {"color", 5763719},
                {"footer", {{"text", "3m"}}},
                {"author", {{"name", "CI"}}},
                {"fields", Json::array({{{"name", "Tests"}, {"value", "812"}, {"inline", true}}})}};
}

Json fields(std::size_t count) {
    // Starts as an explicit array, since a default Json is null and would stay null for a count of
    // 0.
    Json out = Json::array();
    for (std::size_t i = 0; i < count; ++i) out.push_back({{"name", "n"}, {"value", "v"}});
    return out;
}

struct EmbedRow {
    std::string name;
    Json embeds;
    std::string refused_at;  // the member "errors" names; empty: accepted
};

// Built outside the coroutine: g++ 12 mishandles braced JSON tables inside a coroutine frame.
std::vector<EmbedRow> embed_rows() {
    // The texts sit exactly on their own limits: 256 + 4096 + 256 + 256 + 1024 = 5888. That stays
    // under the 6000 characters allowed for the embeds of one message together, so the single
    // limits are tested without meeting the sum.
    const Json at_limits{{"title", text_of(256)},
                         {"description", text_of(4096)},
                         {"author", {{"name", text_of(256)}}},
                         {"fields", Json::array({{{"name", text_of(256)}, {"value", text_of(1024)}}})}};
    // The titles are one or two characters long, so the number of embeds is the one thing wrong
    // with this list.
    Json eleven = Json::array();
    for (int i = 0; i < 11; ++i) eleven.push_back({{"title", std::to_string(i)}});
    // The card must stay first, because the end of the test expects it in the first stored
    // message. The last text pair shows both sides of the sum: 4096 + 1905 = 6001 is refused and
    // 4096 + 1904 = 6000 accepted, with both descriptions within their own limit. A fault in one
    // text is named by its path, a fault of the whole list by "embeds".
    return {
        {"a card", Json::array({card()}), ""},
        {"every text at its limit (5888 characters)", Json::array({at_limits}), ""},
        {"characters, not bytes", Json::array({{{"title", text_of(256, "\xc3\xa9")}}}), ""},
        {"25 fields", Json::array({{{"fields", fields(25)}}}), ""},
        {"a title of 257", Json::array({{{"title", text_of(257)}}}), "embeds.0.title"},
        {"a description of 4097", Json::array({{{"description", text_of(4097)}}}), "embeds.0.description"},
        {"an author name of 257", Json::array({{{"author", {{"name", text_of(257)}}}}}), "embeds.0.author.name"},
        {"a footer of 2049", Json::array({{{"footer", {{"text", text_of(2049)}}}}}), "embeds.0.footer.text"},
        {"a footer without text", Json::array({{{"footer", {{"icon_url", "https://i.test"}}}}}),
         "embeds.0.footer.text"},
        {"26 fields", Json::array({{{"fields", fields(26)}}}), "embeds.0.fields"},
        {"a field name of 257 in the second embed",
         Json::array({card(), {{"fields", Json::array({{{"name", text_of(257)}, {"value", "v"}}})}}}),
         "embeds.1.fields.0.name"},
        {"a field value of 1025", Json::array({{{"fields", Json::array({{{"name", "n"}, {"value", text_of(1025)}}})}}}),
         "embeds.0.fields.0.value"},
        {"an empty field value", Json::array({{{"fields", Json::array({{{"name", "n"}, {"value", ""}}})}}}),
         "embeds.0.fields.0.value"},
        {"6001 characters over two embeds",
         Json::array({{{"description", text_of(4096)}}, {{"description", text_of(1905)}}}), "embeds"},
        {"6000 characters over two embeds",
         Json::array({{{"description", text_of(4096)}}, {{"description", text_of(1904)}}}), ""},
        {"eleven embeds", eleven, "embeds"},
    };
}

class CorvaneEmbeds : public ::testing::Test {
protected:
    CorvaneEmbeds() : service(Seed::load(GRAVLIN_SOURCE_DIR "/sandbox/seeds/corvane_sample.json")) { service.start(); }
    Service service;
};

TEST_F(CorvaneEmbeds, KeepsEmbedsAsSentAndRefusesThemPastTheLimits) {
    const std::string general = service.channel_named(COMMUNITY, "general").value()["id"].get<std::string>();
    const auto rows = embed_rows();
    // The lambda is a temporary of this statement and the coroutine reaches its captures through
    // it, so service, general and rows can be used by reference just as long as net::run has not
    // returned.
    net::run([&]() -> net::awaitable<void> {
        Api api(service);
        Api anonymous(service, "");
        Json hook_request = Json::object();
        hook_request["name"] = "Embeds";
        const Reply made = co_await api.call("POST", "/channels/" + general + "/webhooks", hook_request);
        CO_ASSERT_EQ(made.status, 200);
        // With wait=true the webhook answers 200 and the message it made; without it there would
        // be no body to compare the embeds with.
        const std::string hook =
            "/webhooks/" + made.body["id"].get<std::string>() + "/" + made.body["token"].get<std::string>() + "?wait=true";
        std::size_t accepted = 0;
        for (const auto& row : rows) {
            SCOPED_TRACE(row.name);
            Json by_bot = Json::object();
            by_bot["content"] = "x";
            by_bot["embeds"] = row.embeds;
            // No content is sent here: embeds alone are enough for a message, and the stored
            // content is then the empty string checked at the end.
            Json by_webhook = Json::object();
            by_webhook["embeds"] = row.embeds;
            by_webhook["username"] = "Ada (via Discord)";
            Reply r;
            r = co_await api.call("POST", "/channels/" + general + "/messages", by_bot);
            Reply w;
            w = co_await anonymous.call("POST", hook, by_webhook);
            if (row.refused_at.empty()) {
                EXPECT_EQ(r.status, 200) << r.raw;
                EXPECT_EQ(w.status, 200) << w.raw;
                EXPECT_EQ(r.body["embeds"], row.embeds);
                EXPECT_EQ(w.body["embeds"], row.embeds);
                // One message from the bot and one from the webhook. Five rows are accepted, so
                // the count ends at 10.
                accepted += 2;
            } else {
                EXPECT_EQ(r.status, 400);
                EXPECT_EQ(w.status, 400);
                EXPECT_EQ(r.body["code"], "INVALID_FORM_BODY");
                // contains() looks up one literal key, so "errors" is a flat object whose keys are
                // dotted paths such as "embeds.1.fields.0.name", not a nested tree.
                EXPECT_TRUE(r.body["errors"].contains(row.refused_at)) << r.raw;
                EXPECT_TRUE(w.body["errors"].contains(row.refused_at)) << w.raw;
            }
        }
        // What was accepted is recorded, embeds and all, for a test to read back.
        const auto stored = service.messages(general);
        // Holds only if the channel starts empty in the seed and the refused requests stored
        // nothing. Messages come back oldest first: index 0 is the bot's card, index 1 the
        // webhook's copy.
        CO_ASSERT_EQ(stored.size(), accepted);
        EXPECT_EQ(stored.front()["embeds"], Json::array({card()}));
        EXPECT_EQ(stored[1]["webhook_id"], made.body["id"]);
        EXPECT_EQ(stored[1]["content"], "");
    }());
}

}  // namespace
}  // namespace corvane_sandbox_test
