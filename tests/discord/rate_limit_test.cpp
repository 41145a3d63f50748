/*
 * Checks how requests are held back by rate limits, using made-up reply headers and made-up times,
 * so no test sleeps. Replies go in through update, refusals through on_rate_limited, and acquire
 * then returns the seconds to wait, with zero meaning the request may go now. A successful acquire
 * also spends one of the remaining requests, so the order of calls within a test matters. Each
 * test builds its own limiter and shares no counts with the others.
 */
#include "discord/rate_limit.hpp"

#include <gtest/gtest.h>

namespace {

using discord::RateLimiter;
using discord::Route;

// The channel id goes into the parameters and not into the template, so two channels have the same
// route key and differ only in their major parameter.
Route messages_of(std::uint64_t channel) {
    Route r{"GET", "/channels/{channel_id}/messages", {}};
    r.params.emplace_back("channel_id", channel);
    return r;
}

Route guild_route(std::string path, std::uint64_t guild) {
    Route r{"GET", std::move(path), {}};
    r.params.emplace_back("guild_id", guild);
    return r;
}

// The limit is fixed at 5, which is the count a bucket refills to in these tests.
net::Headers limit_headers(std::string bucket, int remaining, double reset_after) {
    return net::Headers{{"X-RateLimit-Bucket", std::move(bucket)},
                        {"X-RateLimit-Limit", "5"},
                        {"X-RateLimit-Remaining", std::to_string(remaining)},
                        {"X-RateLimit-Reset-After", std::to_string(reset_after)}};
}

const auto T0 = net::Clock::time_point(std::chrono::seconds(1000));

// The cast turns fractional seconds into the clock's own ticks, so the sum is again a time point
// of that clock.
net::Clock::time_point at(double seconds) {
    return T0 + std::chrono::duration_cast<net::Clock::duration>(net::Duration(seconds));
}

TEST(RouteTest, FillsParametersAndNamesMajorOnes) {
    auto r = messages_of(42);
    r.params.emplace_back("message_id", 7);
    // message_id fills its place in the path but is left out of major_params, so messages of one
    // channel are not told apart by it.
    r.path_template = "/channels/{channel_id}/messages/{message_id}";
    EXPECT_EQ(r.path(), "/channels/42/messages/7");
    EXPECT_EQ(r.key(), "GET /channels/{channel_id}/messages/{message_id}");
    EXPECT_EQ(r.major_params(), "channel_id=42");
    Route missing{"GET", "/guilds/{guild_id}", {}};
    EXPECT_THROW((void)missing.path(), std::invalid_argument);
}

TEST(RateLimiterTest, UnknownBucketGoesAtOnce) {
    RateLimiter limiter;
    EXPECT_EQ(limiter.acquire(messages_of(1), T0).count(), 0.0);
    EXPECT_EQ(limiter.acquire(messages_of(1), T0).count(), 0.0);
}

TEST(RateLimiterTest, UsedUpBucketWaitsUntilItsResetThenRefills) {
    RateLimiter limiter;
    limiter.update(messages_of(1), limit_headers("abc", 1, 2.0), T0);
    EXPECT_EQ(limiter.acquire(messages_of(1), T0).count(), 0.0);  // the one left
    // The reset is due 2.0 seconds after T0, so at 0.5 there are 1.5 left.
    EXPECT_NEAR(limiter.acquire(messages_of(1), at(0.5)).count(), 1.5, 1e-6);
    EXPECT_EQ(limiter.acquire(messages_of(1), at(2.0)).count(), 0.0);  // window passed: 5 again
    // The acquire above took one of the refilled five; these four take the rest.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(limiter.acquire(messages_of(1), at(2.0)).count(), 0.0) << i;
}

TEST(RateLimiterTest, MajorParameterSeparatesBucketsOfOneRoute) {
    RateLimiter limiter;
    // Both channels have the same route key, yet the spent count of channel 1 must not hold
    // channel 2.
    limiter.update(messages_of(1), limit_headers("abc", 0, 3.0), T0);
    EXPECT_GT(limiter.acquire(messages_of(1), T0).count(), 0.0);
    EXPECT_EQ(limiter.acquire(messages_of(2), T0).count(), 0.0);
}

TEST(RateLimiterTest, RoutesSharingAHashShareTheBucket) {
    RateLimiter limiter;
    auto channels = guild_route("/guilds/{guild_id}/channels", 9);
    auto roles = guild_route("/guilds/{guild_id}/roles", 9);
    limiter.update(roles, limit_headers("shared", 3, 1.0), T0);
    // The later reply came in on the other route but has the same hash and guild, so its zero
    // replaces the 3 that roles had left.
    limiter.update(channels, limit_headers("shared", 0, 1.0), T0);
    EXPECT_EQ(limiter.bucket_of(roles), "shared");
    EXPECT_NEAR(limiter.acquire(roles, T0).count(), 1.0, 1e-6);
}

TEST(RateLimiterTest, GlobalLimitHoldsEveryRouteAndBucketLimitOnlyItsOwn) {
    RateLimiter limiter;
    limiter.on_rate_limited(messages_of(1), net::Duration(1.5), false, T0);
    EXPECT_NEAR(limiter.acquire(messages_of(1), T0).count(), 1.5, 1e-6);
    EXPECT_EQ(limiter.acquire(guild_route("/guilds/{guild_id}", 3), T0).count(), 0.0);

    limiter.on_rate_limited(messages_of(1), net::Duration(4.0), true, T0);
    // The global hold of 4 seconds began at T0, so an unrelated route still waits 3 at one second.
    EXPECT_NEAR(limiter.acquire(guild_route("/guilds/{guild_id}", 3), at(1.0)).count(), 3.0, 1e-6);
    EXPECT_EQ(limiter.acquire(guild_route("/guilds/{guild_id}", 3), at(4.0)).count(), 0.0);
}

}  // namespace

namespace {

// Header values no real reply sends must not reach a conversion: they count as missing, and
// the bucket then goes on as if the header had not come.
TEST(RateLimiterTest, UnusableHeaderValuesCountAsMissing) {
    // The values fail in different ways: 1e999 overflows a double, 1e300 fits one but no integer
    // count, and -1 parses but is out of range.
    for (const char* value : {"inf", "-inf", "nan", "1e999", "-1", "1e300", "abc"}) {
        SCOPED_TRACE(value);
        RateLimiter limiter;
        net::Headers headers;
        headers.set("X-RateLimit-Bucket", "abc");
        headers.set("X-RateLimit-Limit", value);
        headers.set("X-RateLimit-Remaining", value);
        headers.set("X-RateLimit-Reset-After", value);
        limiter.update(messages_of(1), headers, T0);
        EXPECT_EQ(limiter.acquire(messages_of(1), T0).count(), 0.0);
        EXPECT_EQ(limiter.acquire(messages_of(1), T0).count(), 0.0);
    }
}

}  // namespace
