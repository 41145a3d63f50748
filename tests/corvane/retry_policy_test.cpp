/*
 * Checks the decision that follows an HTTP attempt: return, raise, wait and retry, or stop.
 * decide_retry takes the attempt number and the outcome of that attempt, and answers with a step,
 * a cause and a wait in seconds. The first test covers requests that may be repeated. The second
 * covers those that create a message, where repeating one that had gone through would make a
 * duplicate.
 */
#include "corvane/retry_policy.hpp"

#include <gtest/gtest.h>

#include <optional>

namespace corvane {
namespace {

using Step = RetryDecision::Step;
using Cause = RetryDecision::Cause;

TEST(RetryPolicy, EveryOutcomeOfEveryAttempt) {
    struct Row {
        const char* name;
        // Counts from 0, and 4 is the last attempt, so a request is tried at most five times.
        int attempt;
        // Empty when no reply came, as after a transport failure.
        std::optional<int> status;
        const char* body;
        RetryDecision expected;
    };
    // Server errors and retried transport failures wait attempt + 1 seconds: attempt 0 gives 1.0
    // and attempt 3 gives 4.0. A 429 uses retry_after if it is a number, otherwise 1.0. Above 900
    // s the step is TOO_LONG, which takes precedence over the last-attempt rule, so attempt 4 does
    // not turn it into GIVE_UP. GIVE_UP still carries a wait, whereas PROPAGATE carries 0.
    const Row rows[] = {
        {"200 returns", 0, 200, "{}", {Step::RETURN, Cause::NONE, 0.0}},
        {"204 returns", 3, 204, "", {Step::RETURN, Cause::NONE, 0.0}},
        {"299 on the last attempt returns", 4, 299, "[]", {Step::RETURN, Cause::NONE, 0.0}},
        {"404 raises", 0, 404, "{}", {Step::RAISE, Cause::NONE, 0.0}},
        {"418 raises on the last attempt too", 4, 418, "{}", {Step::RAISE, Cause::NONE, 0.0}},
        {"3xx raises", 1, 304, "", {Step::RAISE, Cause::NONE, 0.0}},
        {"429 waits retry_after", 0, 429, R"({"retry_after": 2.5})", {Step::RETRY, Cause::RATE_LIMITED, 2.5}},
        {"429 without retry_after waits a second", 2, 429, "{}", {Step::RETRY, Cause::RATE_LIMITED, 1.0}},
        {"429 with a body that is not JSON waits a second", 0, 429, "slow down", {Step::RETRY, Cause::RATE_LIMITED, 1.0}},
        {"429 answered with a web page is a ban", 0, 429, "  <html>banned</html>", {Step::BANNED, Cause::NONE, 0.0}},
        {"429 with retry_after as text waits a second", 0, 429, R"({"retry_after": "3"})",
         {Step::RETRY, Cause::RATE_LIMITED, 1.0}},
        {"429 global pauses the gate", 1, 429, R"({"retry_after": 4, "global": true})",
         {Step::RETRY, Cause::GLOBAL_RATE_LIMIT, 4.0}},
        {"429 global as text is not global", 1, 429, R"({"retry_after": 4, "global": "true"})",
         {Step::RETRY, Cause::RATE_LIMITED, 4.0}},
        {"429 on the last attempt waits, then gives up", 4, 429, R"({"retry_after": 0.5})",
         {Step::GIVE_UP, Cause::RATE_LIMITED, 0.5}},
        {"global 429 on the last attempt gives up", 4, 429, R"({"global": true})",
         {Step::GIVE_UP, Cause::GLOBAL_RATE_LIMIT, 1.0}},
        {"429 of exactly fifteen minutes is waited out", 0, 429, R"({"retry_after": 900})",
         {Step::RETRY, Cause::RATE_LIMITED, 900.0}},
        {"429 of a second more fails at once", 0, 429, R"({"retry_after": 901})",
         {Step::TOO_LONG, Cause::RATE_LIMITED, 901.0}},
        {"global 429 of ten million seconds fails at once", 1, 429, R"({"retry_after": 1e7, "global": true})",
         {Step::TOO_LONG, Cause::GLOBAL_RATE_LIMIT, 1e7}},
        {"429 too long on the last attempt fails the same way", 4, 429, R"({"retry_after": 1e7})",
         {Step::TOO_LONG, Cause::RATE_LIMITED, 1e7}},
        {"500 waits one second after the first attempt", 0, 500, "", {Step::RETRY, Cause::SERVER_ERROR, 1.0}},
        {"503 waits four seconds after the fourth", 3, 503, "", {Step::RETRY, Cause::SERVER_ERROR, 4.0}},
        {"599 on the last attempt waits five, then gives up", 4, 599, "", {Step::GIVE_UP, Cause::SERVER_ERROR, 5.0}},
        {"transport failure waits like a server error", 1, std::nullopt, "", {Step::RETRY, Cause::CONNECTION_ERROR, 2.0}},
        {"transport failure on the last attempt propagates", 4, std::nullopt, "",
         {Step::PROPAGATE, Cause::CONNECTION_ERROR, 0.0}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The other members of the outcome keep their defaults here, and the rows rely on those
        // meaning a request that may be repeated.
        EXPECT_EQ(decide_retry(row.attempt, {row.status, row.body}), row.expected);
    }
}

// A request that creates a message goes again only when the service surely made nothing.
TEST(RetryPolicy, AMessagePostIsRepeatedOnlyWhenNothingWasMade) {
    struct Row {
        const char* name;
        int attempt;
        std::optional<int> status;
        const char* body;
        // Decides the case without a status: false means that the request never went out, true
        // that it may have been handled. The rows with a status leave it false, and a 500 still
        // ends as UNKNOWN.
        bool request_sent;
        RetryDecision expected;
    };
    // What counts is whether the service could have made the message. A 429 or a failure before
    // sending rules that out, so the usual waits apply. A 5xx or a connection lost after writing
    // does not, so the step is UNKNOWN with no wait.
    const Row rows[] = {
        {"201 returns", 0, 201, "{}", false, {Step::RETURN, Cause::NONE, 0.0}},
        {"400 raises", 0, 400, "{}", false, {Step::RAISE, Cause::NONE, 0.0}},
        {"429 is retried: the refusal made nothing", 0, 429, R"({"retry_after": 2})", false,
         {Step::RETRY, Cause::RATE_LIMITED, 2.0}},
        {"500 is not repeated", 0, 500, "", false, {Step::UNKNOWN, Cause::SERVER_ERROR, 0.0}},
        {"a proxy's 502 on a later attempt is not repeated", 3, 502, "<html>bad gateway</html>", false,
         {Step::UNKNOWN, Cause::SERVER_ERROR, 0.0}},
        {"a failure once written is not repeated", 0, std::nullopt, "", true,
         {Step::UNKNOWN, Cause::CONNECTION_ERROR, 0.0}},
        {"a failure before the request went out is retried", 1, std::nullopt, "", false,
         {Step::RETRY, Cause::CONNECTION_ERROR, 2.0}},
        {"a failure before the request went out, last attempt, propagates", 4, std::nullopt, "", false,
         {Step::PROPAGATE, Cause::CONNECTION_ERROR, 0.0}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The final true marks a request that creates something; it is flipped below so that both
        // kinds are judged on the same outcome.
        AttemptResult result{row.status, row.body, row.request_sent, true};
        EXPECT_EQ(decide_retry(row.attempt, result), row.expected);
        // Any other request keeps retrying a server error or a broken connection.
        result.creates = false;
        // Holds because the UNKNOWN rows use attempts 0 and 3. On attempt 4 a repeatable request
        // gets GIVE_UP or PROPAGATE instead, so an UNKNOWN row for the last attempt would need a
        // different check here.
        if (row.expected.step == Step::UNKNOWN) {
            EXPECT_EQ(decide_retry(row.attempt, result).step, Step::RETRY);
        }
    }
}

}  // namespace
}  // namespace corvane
