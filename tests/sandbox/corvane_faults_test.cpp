/*
 * Checks that arming a fault and then calling take() with a method and route yields at most one
 * outcome per request, together with the sum of the matching delays.
 */
#include "sandbox/corvane/faults.hpp"

#include <gtest/gtest.h>

namespace sandbox::corvane {
namespace {

using Kind = FaultAction::Kind;

TEST(CorvaneFaults, ArmedFaultHitsOnlyMatchingRequestsTheGivenNumberOfTimes) {
    Faults f;
    // The requests that do not match leave the count of 2 untouched; the two matching ones use it
    // up and the third passes.
    f.fail({2, "POST", "/channels/{channel_id}/messages"}, 503);
    EXPECT_EQ(f.take("GET", "/channels/{channel_id}/messages").kind, Kind::NONE);
    EXPECT_EQ(f.take("POST", "/guilds").kind, Kind::NONE);
    const auto first = f.take("POST", "/channels/{channel_id}/messages");
    EXPECT_EQ(first.kind, Kind::STATUS);
    EXPECT_EQ(first.status, 503);
    EXPECT_EQ(f.take("POST", "/channels/{channel_id}/messages").kind, Kind::STATUS);
    EXPECT_EQ(f.take("POST", "/channels/{channel_id}/messages").kind, Kind::NONE);
}

TEST(CorvaneFaults, OneOutcomePerRequestInArmingOrderWithDelaysAddingUp) {
    Faults f;
    f.delay({1}, net::Duration{0.5});
    f.rate_limit({1}, 2.5, true);
    f.drop({1});
    f.delay({-1, "GET"}, net::Duration{0.25});

    // The delays that match add up, 0.5 + 0.25 = 0.75, while the drop waits for the next request
    // because the rate limit was armed before it.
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
    EXPECT_EQ(f.take("POST", "/y").kind, Kind::NONE);
    f.clear();
    EXPECT_DOUBLE_EQ(f.take("GET", "/y").delay.count(), 0.0);
}

}  // namespace
}  // namespace sandbox::corvane
