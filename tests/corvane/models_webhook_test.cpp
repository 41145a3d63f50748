/*
 * Checks how a webhook is read from JSON, how it prints and when two are equal. webhook_json
 * supplies a complete record, and the tests remove or override single members to see which are
 * required. The token is a credential, so one test makes sure that it stays out of the text forms.
 */
#include "corvane/models/webhook.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>

#include "corvane/http.hpp"

namespace corvane {
namespace {

using Json = nlohmann::ordered_json;

Json webhook_json() {
    return Json::parse(R"({"id": "100", "guild_id": "200", "channel_id": "300",
        "user": {"id": "400", "username": "bot"}, "name": "Hook", "avatar": "av",
        "token": "s3cr3t-t0ken", "type": 1})");
}

TEST(WebhookModel, ReadsIdsAsIntegers) {
    const auto w = Webhook::from_data(webhook_json());
    EXPECT_EQ(w.id, 100u);
    EXPECT_EQ(w.guild_id, 200u);
    EXPECT_EQ(w.channel_id, 300u);
    EXPECT_EQ(w.user.id, 400u);
    EXPECT_EQ(w.name, "Hook");
    EXPECT_EQ(w.avatar, "av");
    EXPECT_EQ(w.token, "s3cr3t-t0ken");
}

TEST(WebhookModel, GuildIdOverrideAndOptionalAvatar) {
    Json data = webhook_json();
    data.erase("guild_id");
    data.erase("avatar");
    EXPECT_THROW((void)Webhook::from_data(data), std::invalid_argument);
    // A guild id of 0 counts as no override, so the missing member still raises.
    EXPECT_THROW((void)Webhook::from_data(data, nullptr, 0), std::invalid_argument);
    const auto w = Webhook::from_data(data, nullptr, 9);
    EXPECT_EQ(w.guild_id, 9u);
    EXPECT_FALSE(w.avatar);
    // The override wins over the object's own member as well.
    EXPECT_EQ(Webhook::from_data(webhook_json(), nullptr, 9).guild_id, 9u);
}

TEST(WebhookModel, RequiredMembers) {
    // guild_id is not listed because an override can replace it. Passing 9 below leaves the erased
    // member as the sole reason to throw.
    for (const char* member : {"id", "channel_id", "user", "name", "token"}) {
        SCOPED_TRACE(member);
        Json data = webhook_json();
        data.erase(member);
        EXPECT_THROW((void)Webhook::from_data(data, nullptr, 9), std::invalid_argument);
    }
}

TEST(WebhookModel, TextFormNeverShowsTheToken) {
    const auto w = Webhook::from_data(webhook_json());
    std::ostringstream os;
    os << w;
    for (const std::string& text : {w.repr(), w.to_string(), os.str()}) {
        // Looks for the start of the token, so a shortened token would be caught too.
        EXPECT_EQ(text.find("s3cr3t"), std::string::npos) << text;
        EXPECT_NE(text.find("Webhook(id=100, guild_id=200, channel_id=300, user=User(id=400"),
                  std::string::npos)
            << text;
        // The closing parenthesis right after avatar shows that no field follows it.
        EXPECT_NE(text.find("name=\"Hook\", avatar=\"av\")"), std::string::npos) << text;
    }
}

TEST(WebhookModel, EqualityIncludesTokenAndReference) {
    const auto a = Webhook::from_data(webhook_json());
    auto b = a;
    EXPECT_EQ(a, b);
    b.token = "other";
    EXPECT_NE(a, b);
    auto c = a;
    // Built just to get a non-null pointer that differs from the empty one in a; no request is
    // made.
    c._http = std::make_shared<HTTPClient>("tok", true, "http://127.0.0.1:9/v1");
    EXPECT_NE(a, c);
}

}  // namespace
}  // namespace corvane
