/*
 * Checks the limiter that holds back HTTP calls per bucket and across buckets. A caller awaits
 * acquire for a bucket, makes its call, then hands the reply headers and the hold to release,
 * which frees the bucket and sets or clears its wait. set_global closes a gate in front of the
 * buckets until a timer ends. The coroutine tests run inside net::run, and those that wait for a
 * limit do so in virtual time.
 */
#include "corvane/rate_limiter.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "corvane/support/log_capture.hpp"

namespace corvane {
namespace {

using net::awaitable;

// wait is the expected delay in seconds; nullopt means that the headers ask for none.
struct HeaderCase {
    const char* name;
    net::Headers headers;
    std::optional<double> wait;
};

TEST(BucketWaitFromHeaders, OnlyAnExhaustedBucketWithResetAfterWaits) {
    // A wait needs a remaining count of 0 and a finite delay, and header names match in either
    // case. Values such as inf, nan and 1e999 are refused, so no caller can be made to sleep
    // without end.
    const HeaderCase cases[] = {
        {"exhausted", {{"X-RateLimit-Remaining", "0"}, {"X-RateLimit-Reset-After", "1.5"}}, 1.5},
        {"other spelling of the names", {{"x-ratelimit-remaining", "0"}, {"x-ratelimit-reset-after", "2"}}, 2.0},
        {"no Reset-After", {{"X-RateLimit-Remaining", "0"}}, std::nullopt},
        {"calls left", {{"X-RateLimit-Remaining", "3"}, {"X-RateLimit-Reset-After", "1.5"}}, std::nullopt},
        {"no headers", {}, std::nullopt},
        {"Reset alone plays no part", {{"X-RateLimit-Remaining", "0"}, {"X-RateLimit-Reset", "1700000000"}}, std::nullopt},
        {"not a number", {{"X-RateLimit-Remaining", "zero"}, {"X-RateLimit-Reset-After", "1"}}, std::nullopt},
        {"bad Reset-After", {{"X-RateLimit-Remaining", "0"}, {"X-RateLimit-Reset-After", "soon"}}, std::nullopt},
        {"infinite Reset-After", {{"X-RateLimit-Remaining", "0"}, {"X-RateLimit-Reset-After", "inf"}}, std::nullopt},
        {"negative infinity", {{"X-RateLimit-Remaining", "0"}, {"X-RateLimit-Reset-After", "-inf"}}, std::nullopt},
        {"not a number at all", {{"X-RateLimit-Remaining", "0"}, {"X-RateLimit-Reset-After", "nan"}}, std::nullopt},
        {"beyond a double", {{"X-RateLimit-Remaining", "0"}, {"X-RateLimit-Reset-After", "1e999"}}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(bucket_wait_from_headers(c.headers), c.wait);
    }
}

// Releasing with these headers makes the next caller of that bucket wait 2 s.
const net::Headers EXHAUSTED_2S{{"X-RateLimit-Remaining", "0"}, {"X-RateLimit-Reset-After", "2"}};

double since(net::Clock::time_point start) { return net::seconds_between(start, net::Clock::now()); }

// Virtual time runs 20 times faster than real time: a 2 s bucket wait takes 100 ms, and the
// loose upper bounds leave room for a busy machine.
constexpr double SPEED = 20;

TEST(RateLimiter, ExhaustedBucketDelaysOnlyItsOwnNextCaller) {
    net::ScopedClockSpeed fast(SPEED);
    testing::LogCapture logs("corvane.http");
    RateLimiter limiter;
    double same = 0, other = 0;
    // The lambda is a temporary that lives until net::run returns, so the coroutine can use its
    // captured references throughout. The measured times are checked after that.
    net::run([&]() -> awaitable<void> {
        auto hold = co_await limiter.acquire("GET /x:1");
        const auto released = net::Clock::now();  // before release: the reset counts from there
        limiter.release("GET /x:1", EXHAUSTED_2S, hold);

        auto start = net::Clock::now();
        // Taken while the first bucket still waits for its reset; it should pass almost at once.
        auto other_hold = co_await limiter.acquire("GET /x:2");
        other = since(start);
        limiter.release("GET /x:2", {}, other_hold);

        // The reset time counts from the reply, not from the next call.
        auto again = co_await limiter.acquire("GET /x:1");
        same = since(released);
        limiter.release("GET /x:1", {}, again);
    }());
    EXPECT_LT(other, 1.0);
    // The lower bound sits just under the 2 s of the header. At this speed 1.95 and 3.5 virtual
    // seconds are 97.5 and 175 ms of real time.
    EXPECT_GE(same, 1.95);
    EXPECT_LT(same, 3.5);
    EXPECT_TRUE(logs.contains("DEBUG Bucket GET /x:1 exhausted, reset in 2.00s"));
    EXPECT_TRUE(logs.any_starts_with("DEBUG Rate limited on bucket GET /x:1, waiting "));
}

TEST(RateLimiter, ALaterReplyWithCallsLeftClearsTheWait) {
    net::ScopedClockSpeed fast(SPEED);
    RateLimiter limiter;
    double waited = 0;
    net::run([&]() -> awaitable<void> {
        auto hold = co_await limiter.acquire("b");
        limiter.release("b", EXHAUSTED_2S, hold);
        // The reset time is known as soon as release returns, without suspending first.
        EXPECT_TRUE(limiter.reset_time("b").has_value());
        // Another reply for the same bucket (say, one already in flight) says calls are left.
        limiter.release("b", {{"X-RateLimit-Remaining", "4"}, {"X-RateLimit-Reset-After", "2"}}, hold);
        // The remaining count of 4 outweighs the Reset-After of 2 in the same reply: the earlier
        // wait is removed, and the acquire below goes through without it.
        EXPECT_FALSE(limiter.reset_time("b").has_value());
        auto start = net::Clock::now();
        auto again = co_await limiter.acquire("b");
        waited = since(start);
    }());
    EXPECT_LT(waited, 1.0);
}

// The limiter and the list belong to the test body, which joins every task before it ends.
awaitable<void> take_turn(RateLimiter& limiter, std::vector<int>& order, int i) {
    auto hold = co_await limiter.acquire("b");
    order.push_back(i);
    // Suspends while still holding the bucket, so the next waiter is kept out by the lock and not
    // by a lack of chances to run.
    co_await net::sleep(net::Duration(0));
    limiter.release("b", {}, hold);
}

TEST(RateLimiter, CallersOfOneBucketAreAdmittedInArrivalOrder) {
    RateLimiter limiter;
    std::vector<int> order;
    net::run([&]() -> awaitable<void> {
        // Holding the bucket first makes the tasks queue up behind it; otherwise the first could
        // pass before the others arrived.
        auto first = co_await limiter.acquire("b");
        std::vector<net::Task<void>> tasks;
        for (int i = 0; i < 4; ++i) {
            tasks.push_back(net::Task<void>::spawn(take_turn(limiter, order, i)));
        }
        // Lets the spawned tasks reach acquire before the bucket is freed. Without this pause the
        // check below could pass simply because no task had run yet.
        co_await net::sleep(net::Duration(0.001));
        EXPECT_TRUE(order.empty()) << "nobody passes while the lock is held";
        limiter.release("b", {}, first);
        for (auto& t : tasks) co_await t.join();
    }());
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3}));
}

TEST(RateLimiter, GlobalLimitPausesEveryBucketUntilTheFirstTimerEnds) {
    net::ScopedClockSpeed fast(SPEED);
    testing::LogCapture logs("corvane.http");
    RateLimiter limiter;
    double waited = 0;
    net::run([&]() -> awaitable<void> {
        // Both timers run. The one for 2 s ends first and opens the gate, although the pause of 5
        // s was asked for earlier.
        limiter.set_global(5.0);
        limiter.set_global(2.0);
        EXPECT_FALSE(limiter.global_open());
        auto start = net::Clock::now();
        // This bucket has no history of its own, so a delay here can come from the global gate
        // alone.
        auto hold = co_await limiter.acquire("some other bucket");
        waited = since(start);
        EXPECT_TRUE(limiter.global_open());
        limiter.release("some other bucket", {}, hold);
    }());
    // About 2 s are expected. The upper bound of 4.5 stays below 5, so waiting for the longer
    // timer would fail the test.
    EXPECT_GE(waited, 1.9);
    EXPECT_LT(waited, 4.5);
    EXPECT_TRUE(logs.contains("WARNING Global rate limit hit, pausing for 5.00s"));
    EXPECT_TRUE(logs.contains("WARNING Global rate limit hit, pausing for 2.00s"));
}

TEST(RateLimiter, GateTimerOutlivesTheLimiter) {
    net::ScopedClockSpeed fast(SPEED);
    net::run([]() -> awaitable<void> {
        {
            // The timer of 0.5 s starts in an inner scope and the sleep of 1.0 s keeps the loop
            // running past its end, so it fires after the limiter is gone. The gate's state
            // therefore has to outlive the limiter object.
            RateLimiter limiter;
            limiter.set_global(0.5);
        }
        // The detached timer still runs here; under ASan a dangling gate would show.
        co_await net::sleep(net::Duration(1.0));
    }());
}

}  // namespace
}  // namespace corvane
