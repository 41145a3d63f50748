/*
 * Arms faults on a Faults object and takes one action per simulated request, checking which fault
 * each request meets. A fault is armed with a count, then optionally a method, a route template
 * and a rate; a count of -1 never runs out. Each take uses up the counts of what it applied, so
 * the order of the calls in a test is part of what it checks.
 */
#include "sandbox/faults.hpp"

#include <gtest/gtest.h>

namespace sandbox {
namespace {

using Kind = FaultAction::Kind;

TEST(Faults, ArmedFaultHitsOnlyMatchingRequestsTheGivenNumberOfTimes) {
    Faults f;
    // Two hits for POST on this template. The two takes that follow differ in method or route and
    // must not use them up, or the later pair would not both get the 503.
    f.fail({2, "POST", "/channels/{channel_id}/messages"}, 503);
    EXPECT_EQ(f.take("GET", "/channels/{channel_id}/messages").kind, Kind::NONE);
    EXPECT_EQ(f.take("POST", "/guilds").kind, Kind::NONE);
    const auto first = f.take("POST", "/channels/{channel_id}/messages");
    EXPECT_EQ(first.kind, Kind::STATUS);
    EXPECT_EQ(first.status, 503);
    EXPECT_EQ(f.take("POST", "/channels/{channel_id}/messages").kind, Kind::STATUS);
    EXPECT_EQ(f.take("POST", "/channels/{channel_id}/messages").kind, Kind::NONE);
}

TEST(Faults, OneOutcomePerRequestInArmingOrderWithDelaysAddingUp) {
    Faults f;
    f.delay({1}, net::Duration{0.5});
    f.rate_limit({1}, 2.5, true);
    f.drop({1});
    f.delay({-1, "GET"}, net::Duration{0.25});

    const auto a = f.take("GET", "/x");
    EXPECT_EQ(a.kind, Kind::RATE_LIMIT);
    EXPECT_TRUE(a.global);
    EXPECT_DOUBLE_EQ(a.retry_after, 2.5);
    EXPECT_DOUBLE_EQ(a.delay.count(), 0.75);

    const auto b = f.take("GET", "/x");
    EXPECT_EQ(b.kind, Kind::DROP);
    EXPECT_DOUBLE_EQ(b.delay.count(), 0.25);

    // The unlimited delay stays armed until cleared.
    EXPECT_DOUBLE_EQ(f.take("GET", "/y").delay.count(), 0.25);
    // The unlimited delay is armed for GET, so a POST meets nothing.
    EXPECT_EQ(f.take("POST", "/y").kind, Kind::NONE);
    f.clear();
    EXPECT_DOUBLE_EQ(f.take("GET", "/y").delay.count(), 0.0);
}

// A rate of one in K keeps hitting the K-th, 2K-th ... matching request; requests of other
// routes do not advance its count.
TEST(Faults, EveryKthMatchingRequestAtASteadyRate) {
    Faults f;
    f.fail({-1, "GET", "/channels/{channel_id}", 3}, 502);
    std::string seen;
    for (int i = 0; i < 9; ++i) {
        // Requests to another route are mixed in before every second iteration. If they advanced
        // the count, the hits would move away from the third, sixth and ninth matching request.
        if (i % 2 == 0) {
            EXPECT_EQ(f.take("GET", "/guilds/{guild_id}").kind, Kind::NONE);
        }
        seen += f.take("GET", "/channels/{channel_id}").kind == Kind::STATUS ? 'x' : '.';
    }
    EXPECT_EQ(seen, "..x..x..x");
}

TEST(Faults, BannedAddressIsAnHtmlRateLimit) {
    Faults f;
    f.banned({1});
    const auto a = f.take("GET", "/users/@me");
    EXPECT_EQ(a.kind, Kind::RATE_LIMIT);
    EXPECT_TRUE(a.html);
    // The single use is spent, and a spent fault is removed instead of staying armed with a count
    // of zero.
    EXPECT_TRUE(f.empty());
}

}  // namespace
}  // namespace sandbox
