/*
 * Checks the choice made after each attempt at a request: return the reply, retry after a wait,
 * pass the transport error on, or give up on a ban or an overlong wait. The choice is worked out
 * from the attempt number, the attempt limit and the result alone, so a table of rows covers it
 * without a network or a clock.
 */
#include "discord/retry_policy.hpp"

#include <gtest/gtest.h>

namespace discord {
namespace {

using Step = RetryDecision::Step;

net::Duration s(double seconds) { return net::Duration(seconds); }

TEST(RetryPolicy, EveryOutcomeOfEveryAttempt) {
    // Results are written by position: whether a reply came, its status, its body, and whether a
    // header marked the limit as global. Expected decisions give the step, the wait, whether it
    // was a rate limit, and whether that limit was global.
    struct Row {
        const char* name;
        int attempt;
        AttemptResult result;
        RetryDecision expected;
    };
    // The rows also fix the order of the rules for a 429. A body that is not a JSON object is a
    // ban and a wait above 900 seconds is too long, even on attempt 5; only after those does the
    // last attempt hand the reply back. Exactly 900 is still waited out.
    const Row rows[] = {
        {"200 returns", 1, {true, 200, "{}"}, {Step::RETURN}},
        {"404 goes back to the caller", 1, {true, 404, "{}"}, {Step::RETURN}},
        {"401 goes back to the caller", 2, {true, 401, "{}"}, {Step::RETURN}},
        {"500 waits one second after the first attempt", 1, {true, 500, ""}, {Step::RETRY, s(1)}},
        {"502 waits three seconds after the second", 2, {true, 502, ""}, {Step::RETRY, s(3)}},
        {"504 waits seven after the fourth", 4, {true, 504, ""}, {Step::RETRY, s(7)}},
        {"501 is not retried", 1, {true, 501, ""}, {Step::RETURN}},
        {"503 on the last attempt goes back to the caller", 5, {true, 503, ""}, {Step::RETURN}},
        {"transport failure backs off", 3, {false}, {Step::RETRY, s(5)}},
        {"transport failure on the last attempt propagates", 5, {false}, {Step::PROPAGATE}},
        {"429 waits retry_after", 1, {true, 429, R"({"retry_after": 2.5, "global": false})"},
         {Step::RETRY, s(2.5), true, false}},
        {"429 without retry_after waits a second", 1, {true, 429, "{}"}, {Step::RETRY, s(1), true, false}},
        {"429 global in the body", 2, {true, 429, R"({"retry_after": 3, "global": true})"},
         {Step::RETRY, s(3), true, true}},
        {"429 global in the header", 2, {true, 429, R"({"retry_after": 3})", true}, {Step::RETRY, s(3), true, true}},
        {"429 on the last attempt goes back to the caller", 5, {true, 429, R"({"retry_after": 1})"}, {Step::RETURN}},
        {"429 that is not JSON is a ban", 1, {true, 429, "<html>banned</html>"}, {Step::BANNED}},
        {"429 that is not JSON is a ban on the last attempt too", 5, {true, 429, "error code: 1015"}, {Step::BANNED}},
        {"429 whose JSON is not an object is a ban", 1, {true, 429, "[1]"}, {Step::BANNED}},
        {"429 of exactly fifteen minutes is waited out", 1, {true, 429, R"({"retry_after": 900})"},
         {Step::RETRY, s(900), true, false}},
        {"429 of a second more fails at once", 1, {true, 429, R"({"retry_after": 901})"},
         {Step::TOO_LONG, s(901), true, false}},
        {"429 of ten million seconds fails at once", 1, {true, 429, R"({"retry_after": 1e7, "global": true})"},
         {Step::TOO_LONG, s(1e7), true, true}},
        {"429 too long on the last attempt fails the same way", 5, {true, 429, R"({"retry_after": 1e7})"},
         {Step::TOO_LONG, s(1e7), true, false}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Attempts count from 1 and the limit is 5, so rows with attempt 5 are the last try.
        EXPECT_EQ(decide_retry(row.attempt, 5, row.result), row.expected);
    }
}

TEST(RetryPolicy, BackoffGrowsByTwoSeconds) {
    // The wait is 2 * attempt - 1 seconds, so attempts 1, 2 and 5 give 1, 3 and 9.
    EXPECT_EQ(backoff(1), s(1));
    EXPECT_EQ(backoff(2), s(3));
    EXPECT_EQ(backoff(5), s(9));
}

}  // namespace
}  // namespace discord
