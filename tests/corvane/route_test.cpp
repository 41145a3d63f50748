/*
 * Builds Route objects from a method, a path template, a base URL and named values, and checks
 * three results: the filled-in URL, the bucket key and the display URL. Bad or missing values must
 * make the constructor throw, so that no Route exists to send. The last two tests check the base
 * URL that HTTPClient puts in front of a path, without sending a request. One of them changes the
 * process environment and puts it back at its end.
 */
#include "corvane/route.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

#include "corvane/errors.hpp"
#include "corvane/http.hpp"

namespace corvane {
namespace {

// One row of inputs and expected results. The bucket is the method, a space and the unfilled
// template, followed by ':' and the value of each parameter that splits buckets.
struct RouteCase {
    const char* name;
    const char* method;
    const char* path;
    Route::Params params;
    const char* url;
    const char* bucket;
};

TEST(Route, UrlAndBucketKey) {
    // Only channel_id, guild_id and webhook_id reach the key in these rows: deleting role 7 of
    // guild 42 gives a key ending in ':42', which another role of that guild would share. The row
    // on fixed order has webhook 3, guild 2 and channel 1 in the template and still gets ':1:2:3',
    // channel first and webhook last.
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

// The webhook token is a credential, so the display form keeps its placeholder while the id 9
// stays readable. A route without a token has nothing to hide, and both forms are equal.
TEST(Route, DisplayUrlHidesWebhookToken) {
    Route r("POST", "/webhooks/{webhook_id}/{token}", "http://h/v1", {{"webhook_id", "9"}, {"token", "s3cret"}});
    EXPECT_EQ(r.display_url(), "http://h/v1/webhooks/9/{token}");
    Route plain("GET", "/users/{user_id}", "http://h/v1", {{"user_id", "1"}});
    EXPECT_EQ(plain.display_url(), plain.url);
}

// Ids and webhook tokens come from the service's replies and from state.json. Anything but
// their plain form could make the call reach another resource, so it is refused before a
// request exists.
TEST(Route, RefusesValuesThatWouldChangeTheResource) {
    struct Row {
        const char* name;
        const char* param;
        std::string value;
        bool accepted;
    };
    // The parameter's name picks the rule. Names ending in _id take ASCII digits, with '@me'
    // allowed for user_id but not for guild_id or webhook_id. A token takes letters, digits, '_'
    // and '-'. An emoji may hold '%' and ':', and even '...', which is an ordinary path segment,
    // while '..' would step up a level when the URL is resolved.
    const Row rows[] = {
        {"decimal id", "channel_id", "1191168960364544001", true},
        {"id stepping out", "channel_id", "1/../../guilds/2", false},
        {"encoded slash", "channel_id", "1%2F..", false},
        {"dot dot", "channel_id", "..", false},
        {"dot", "channel_id", ".", false},
        {"three dots", "channel_id", "...", false},
        {"query", "channel_id", "a?b=1", false},
        {"fragment", "guild_id", "a#b", false},
        {"backslash", "guild_id", "a\\b", false},
        {"blank", "user_id", "a b", false},
        {"tab", "user_id", "a\tb", false},
        {"line feed", "role_id", "1\n2", false},
        {"DEL", "role_id", "1\x7f", false},
        {"semicolon", "message_id", "1;2", false},
        {"at sign", "webhook_id", "@me", false},
        {"the current user", "user_id", "@me", true},
        {"the current user, in another place", "guild_id", "@me", false},
        {"colon", "emoji_id", "1:2", false},
        {"signed", "sticker_id", "-1", false},
        {"empty id", "overwrite_id", "", false},
        {"non-ASCII digit", "channel_id", "١٢", false},
        {"token", "token", "aZ09_-xY", true},
        {"token with a slash", "token", "abc/def", false},
        {"token encoded", "token", "abc%2Fdef", false},
        {"token with a dot", "token", "abc.def", false},
        {"token with a colon", "token", "abc:def", false},
        {"empty token", "token", "", false},
        {"encoded emoji", "emoji", "%F0%9F%91%8D", true},
        {"custom emoji", "emoji", "party:123", true},
        {"emoji three dots", "emoji", "...", true},
        {"emoji stepping out", "emoji", "..", false},
        {"emoji with a slash", "emoji", "a/b", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string path = std::string("/x/{") + row.param + "}";
        if (row.accepted) {
            EXPECT_NO_THROW(Route("GET", path, "B", {{row.param, row.value}}));
        } else {
            EXPECT_THROW(Route("GET", path, "B", {{row.param, row.value}}), InvalidRouteParameter);
        }
    }
}

TEST(Route, RefusalNamesTheParameterAndShowsTheValueEscaped) {
    try {
        Route("GET", "/channels/{channel_id}", "B", {{"channel_id", "1\n2"}});
        FAIL();
    } catch (const InvalidRouteParameter& e) {
        // The line feed in the value appears as a backslash and an 'n', which keeps the message on
        // one line.
        EXPECT_STREQ(e.what(), "Refused route parameter 'channel_id': \"1\\n2\" is not a decimal id");
    }
}

TEST(Route, RefusedTokenIsNotShownInTheError) {
    try {
        // The webhook id is valid, so the refusal is about the token.
        Route("GET", "/webhooks/{webhook_id}/{token}", "B", {{"webhook_id", "1"}, {"token", "sec/ret"}});
        FAIL();
    } catch (const InvalidRouteParameter& e) {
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
    // The value is copied because setenv and unsetenv may invalidate the pointer getenv returned;
    // afterwards old only tells whether the variable was set.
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
