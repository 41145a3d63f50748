#include "corvane/route.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

#include "corvane/http.hpp"

namespace corvane {
namespace {

struct RouteCase {
    const char* name;
    const char* method;
    const char* path;
    Route::Params params;
    const char* url;
    const char* bucket;
};

TEST(Route, UrlAndBucketKey) {
    const RouteCase cases[] = {
        {"channel splits the bucket", "GET", "/channels/{channel_id}/messages", {{"channel_id", "123"}},
         "B/channels/123/messages", "GET /channels/{channel_id}/messages:123"},
        {"role id does not split", "DELETE", "/guilds/{guild_id}/roles/{role_id}", {{"guild_id", "42"}, {"role_id", "7"}},
         "B/guilds/42/roles/7", "DELETE /guilds/{guild_id}/roles/{role_id}:42"},
        {"no parameters", "GET", "/users/@me", {}, "B/users/@me", "GET /users/@me"},
        {"token does not split", "POST", "/webhooks/{webhook_id}/{token}", {{"webhook_id", "9"}, {"token", "tok"}},
         "B/webhooks/9/tok", "POST /webhooks/{webhook_id}/{token}:9"},
        {"major parameters in fixed order", "GET", "/x/{webhook_id}/{guild_id}/{channel_id}",
         {{"webhook_id", "3"}, {"guild_id", "2"}, {"channel_id", "1"}}, "B/x/3/2/1",
         "GET /x/{webhook_id}/{guild_id}/{channel_id}:1:2:3"},
        {"encoded emoji passes as it is", "PUT", "/channels/{channel_id}/messages/{message_id}/reactions/{emoji}/@me",
         {{"channel_id", "1"}, {"message_id", "2"}, {"emoji", "%F0%9F%91%8D"}},
         "B/channels/1/messages/2/reactions/%F0%9F%91%8D/@me",
         "PUT /channels/{channel_id}/messages/{message_id}/reactions/{emoji}/@me:1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Route r(c.method, c.path, "B", c.params);
        EXPECT_EQ(r.url, c.url);
        EXPECT_EQ(r.bucket, c.bucket);
    }
}

TEST(Route, DisplayUrlHidesWebhookToken) {
    Route r("POST", "/webhooks/{webhook_id}/{token}", "http://h/v1", {{"webhook_id", "9"}, {"token", "s3cret"}});
    EXPECT_EQ(r.display_url(), "http://h/v1/webhooks/9/{token}");
    Route plain("GET", "/users/{user_id}", "http://h/v1", {{"user_id", "1"}});
    EXPECT_EQ(plain.display_url(), plain.url);
}

TEST(Route, RefusesValuesThatWouldChangeTheResource) {
    const char* bad[] = {"1/../../guilds/2", "..", ".", "a?b=1", "a#b", "a\\b", "a b", "a\tb", "a\nb", "a\x7f"};
    for (const char* value : bad) {
        SCOPED_TRACE(value);
        EXPECT_THROW(Route("GET", "/channels/{channel_id}", "B", {{"channel_id", value}}), std::invalid_argument);
    }
    EXPECT_NO_THROW(Route("GET", "/channels/{channel_id}", "B", {{"channel_id", "..."}}));
}

TEST(Route, RefusedTokenIsNotShownInTheError) {
    try {
        Route("GET", "/webhooks/{webhook_id}/{token}", "B", {{"webhook_id", "1"}, {"token", "sec/ret"}});
        FAIL();
    } catch (const std::invalid_argument& e) {
        EXPECT_EQ(std::string(e.what()).find("sec/ret"), std::string::npos);
    }
}

TEST(Route, MissingPlaceholderValueIsAnError) {
    EXPECT_THROW(Route("GET", "/channels/{channel_id}", "B", {}), std::invalid_argument);
}

TEST(HttpClientRoute, UsesTheBaseUrlWithoutTrailingSlashes) {
    HTTPClient http("route-test-token-0123456789", true, "http://127.0.0.1:1/v1///");
    EXPECT_EQ(http.api_url(), "http://127.0.0.1:1/v1");
    EXPECT_EQ(http._route("GET", "/users/@me").url, "http://127.0.0.1:1/v1/users/@me");
}

TEST(HttpClientRoute, DefaultBaseUrlComesFromTheEnvironment) {
    const char* old = std::getenv("CORVANE_API_URL");
    std::string saved = old ? old : "";
    ::setenv("CORVANE_API_URL", "http://127.0.0.1:9/v1/", 1);
    EXPECT_EQ(HTTPClient("route-test-token-0123456789").api_url(), "http://127.0.0.1:9/v1");
    ::unsetenv("CORVANE_API_URL");
    EXPECT_EQ(HTTPClient("route-test-token-0123456789").api_url(), DEFAULT_API_URL);
    if (old) ::setenv("CORVANE_API_URL", saved.c_str(), 1);
}

}  // namespace
}  // namespace corvane
