/*
 * Registers a small route table and checks how a method and path resolve to a route, its decoded
 * parameters and the key of its rate-limit bucket. A match carries a route pointer, null when
 * nothing fits, and a flag for a path that is known only under another method. The bucket tests
 * feed the route and parameters of a match straight into bucket_key, so they rely on matching
 * being right first.
 */
#include "sandbox/corvane/router.hpp"

#include <gtest/gtest.h>

namespace sandbox::corvane {
namespace {

// /users/@me fits both GET templates under /users, which is what lets the first row test that a
// literal beats a placeholder. The handlers do nothing, since matching never calls them.
Router table() {
    Router r;
    auto none = [](Call&) { return Response{}; };
    r.add("GET", "/users/@me", none);
    r.add("GET", "/users/{user_id}", none);
    r.add("POST", "/channels/{channel_id}/messages", none);
    r.add("PUT", "/channels/{channel_id}/messages/{message_id}/reactions/{emoji}/@me", none);
    // The trailing false comes back as needs_auth on the matched route: the token in the path
    // stands in for the Authorization header.
    r.add("POST", "/webhooks/{webhook_id}/{token}", none, false);
    return r;
}

TEST(CorvaneRouter, MatchesTemplatesLiteralFirstAndDecodesValues) {
    const Router r = table();
    struct Row {
        const char* name;
        const char* method;
        const char* path;
        const char* route;  // "" when nothing matches
        // Set only when the path fits a template but the method does not; it stays false on a full
        // match too.
        bool path_known;
    };
    const Row rows[] = {
        {"literal wins", "GET", "/users/@me", "/users/@me", false},
        {"placeholder", "GET", "/users/42", "/users/{user_id}", false},
        {"other method on known path", "DELETE", "/users/42", "", true},
        {"unknown path", "GET", "/nothing/here", "", false},
        {"empty id segment", "POST", "/channels//messages", "", false},
        {"trailing slash is another path", "GET", "/users/42/", "", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto m = r.match(row.method, row.path);
        // A null route is turned into an empty string, so rows with and without a match share one
        // comparison.
        EXPECT_EQ(m.route ? m.route->path : std::string(), row.route);
        EXPECT_EQ(m.path_known, row.path_known);
    }

    const auto reaction = r.match("PUT", "/channels/1/messages/2/reactions/%F0%9F%91%8D/@me");
    // Fatal, because the parameters read next mean nothing without a matched route.
    ASSERT_NE(reaction.route, nullptr);
    EXPECT_EQ(reaction.params.at("emoji"), "\xF0\x9F\x91\x8D");
    EXPECT_FALSE(r.match("POST", "/webhooks/5/tok").route->needs_auth);
}

// The channel or webhook id ends up after the colon, while message id, emoji and webhook token
// stay as placeholders. Reactions on messages 9 and 10 of channel 7 therefore share one bucket,
// and channel 8 has its own. A route without such an id gets no suffix at all.
TEST(CorvaneRouter, BucketKeySplitsOnMajorIdsOnly) {
    const Router r = table();
    const auto msg = r.match("POST", "/channels/7/messages");
    EXPECT_EQ(bucket_key(*msg.route, msg.params), "POST /channels/{channel_id}/messages:7");
    const auto react = r.match("PUT", "/channels/7/messages/9/reactions/x/@me");
    EXPECT_EQ(bucket_key(*react.route, react.params),
              "PUT /channels/{channel_id}/messages/{message_id}/reactions/{emoji}/@me:7");
    const auto hook = r.match("POST", "/webhooks/5/secret");
    EXPECT_EQ(bucket_key(*hook.route, hook.params), "POST /webhooks/{webhook_id}/{token}:5");
    const auto me = r.match("GET", "/users/@me");
    EXPECT_EQ(bucket_key(*me.route, me.params), "GET /users/@me");
}

}  // namespace
}  // namespace sandbox::corvane
