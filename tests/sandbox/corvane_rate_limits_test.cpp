/*
 * Checks the request budgets by calling take() with a route, a bucket key and a time, and reading
 * back whether the request is allowed, what is left and when the window renews. The route picks
 * the budget, while the key picks the bucket that is charged. A global budget lies across the
 * buckets and is charged only by requests their own bucket allows. Time is passed in, so no test
 * sleeps.
 */
#include "sandbox/corvane/rate_limits.hpp"

#include <gtest/gtest.h>

namespace sandbox::corvane {
namespace {

using namespace std::chrono_literals;
const net::Clock::time_point T0{};

TEST(CorvaneRateLimits, BudgetRunsOutWithinWindowAndComesBackAfterIt) {
    RateLimits limits(2, net::Duration{1.0});
    const auto a = limits.take("GET /x", "GET /x:1", T0);
    const auto b = limits.take("GET /x", "GET /x:1", T0 + 100ms);
    const auto c = limits.take("GET /x", "GET /x:1", T0 + 400ms);
    EXPECT_TRUE(a.allowed);
    EXPECT_EQ(a.limit, 2);
    EXPECT_EQ(a.remaining, 1);
    EXPECT_TRUE(b.allowed);
    EXPECT_EQ(b.remaining, 0);
    // The window opens with the first request at T0 and does not slide: 100 ms later 0.9 s are
    // left, and at 400 ms 0.6 s.
    EXPECT_NEAR(b.reset_after, 0.9, 1e-6);
    EXPECT_FALSE(c.allowed);
    EXPECT_NEAR(c.reset_after, 0.6, 1e-6);
    EXPECT_EQ(limits.refused(), 1) << "only the request over the budget is counted as refused";

    // Exactly 1.0 s after the window opened a new one begins, with this request as its first.
    const auto d = limits.take("GET /x", "GET /x:1", T0 + 1000ms);
    EXPECT_TRUE(d.allowed);
    EXPECT_EQ(d.remaining, 1);
    EXPECT_NEAR(d.reset_after, 1.0, 1e-6);
    EXPECT_EQ(limits.refused(), 1);
}

TEST(CorvaneRateLimits, BucketsOfOneRouteAreIndependentAndCarryStableIds) {
    RateLimits limits(1, net::Duration{5.0});
    EXPECT_TRUE(limits.take("GET /c/{id}", "GET /c/{id}:1", T0).allowed);
    EXPECT_FALSE(limits.take("GET /c/{id}", "GET /c/{id}:1", T0).allowed);
    const auto other = limits.take("GET /c/{id}", "GET /c/{id}:2", T0);
    EXPECT_TRUE(other.allowed);
    // A refused request still reports its bucket's id, so the ids can be compared after the budget
    // of 1 is spent.
    EXPECT_NE(other.bucket_id, limits.take("GET /c/{id}", "GET /c/{id}:1", T0).bucket_id);
    EXPECT_EQ(other.bucket_id, limits.take("GET /c/{id}", "GET /c/{id}:2", T0).bucket_id);
}

TEST(CorvaneRateLimits, RouteBudgetOverridesDefaultAndResetForgetsUse) {
    RateLimits limits(100, net::Duration{1.0});
    limits.set_route_budget("POST /m", 1, net::Duration{10.0});
    EXPECT_TRUE(limits.take("POST /m", "POST /m:1", T0).allowed);
    // Two seconds would have renewed the default window of 1 s; the route's own window of 10 s has
    // 8 s left.
    const auto denied = limits.take("POST /m", "POST /m:1", T0 + 2s);
    EXPECT_FALSE(denied.allowed);
    EXPECT_EQ(denied.limit, 1);
    EXPECT_NEAR(denied.reset_after, 8.0, 1e-6);
    EXPECT_EQ(limits.take("GET /n", "GET /n", T0).limit, 100);

    limits.reset();
    // At 3 s the 10 s window would still refuse, so it is the reset that lets this through.
    EXPECT_TRUE(limits.take("POST /m", "POST /m:1", T0 + 3s).allowed);
}

TEST(CorvaneRateLimits, AGlobalBudgetIsSharedByEveryBucketAndSaysSo) {
    RateLimits limits(10, net::Duration{10.0});
    limits.set_global_budget(2, net::Duration{1.0});
    EXPECT_TRUE(limits.take("POST /m", "POST /m:1", T0).allowed);
    EXPECT_TRUE(limits.take("POST /m", "POST /m:2", T0 + 100ms).allowed);
    const auto third = limits.take("GET /n", "GET /n", T0 + 250ms);
    EXPECT_FALSE(third.allowed);
    EXPECT_TRUE(third.global);
    EXPECT_EQ(third.remaining, 10) << "the bucket's own budget is untouched";
    EXPECT_NEAR(third.reset_after, 0.75, 1e-6);
    EXPECT_EQ(limits.refused(), 1);

    const auto bucket_spent = limits.take("POST /m", "POST /m:1", T0 + 1000ms);
    EXPECT_TRUE(bucket_spent.allowed) << "the global window renews after its length";
    EXPECT_FALSE(bucket_spent.global);
    // The global window is new, but the bucket's 10 s window still counts the request at T0: 10 -
    // 2 = 8.
    EXPECT_EQ(bucket_spent.remaining, 8);
}

TEST(CorvaneRateLimits, ABucketRefusalSpendsNoGlobalBudget) {
    RateLimits limits(1, net::Duration{1.0});
    limits.set_global_budget(2, net::Duration{1.0});
    EXPECT_TRUE(limits.take("POST /m", "POST /m:1", T0).allowed);
    const auto refused = limits.take("POST /m", "POST /m:1", T0);
    EXPECT_FALSE(refused.allowed);
    EXPECT_FALSE(refused.global);
    // Passes only because the refusal before it was not charged: otherwise this would be the third
    // request against a global budget of 2.
    EXPECT_TRUE(limits.take("POST /m", "POST /m:2", T0).allowed);
}

}  // namespace
}  // namespace sandbox::corvane
