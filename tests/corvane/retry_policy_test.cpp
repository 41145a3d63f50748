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
        int attempt;
        std::optional<int> status;
        const char* body;
        RetryDecision expected;
    };
    const Row rows[] = {
        {"200 returns", 0, 200, "{}", {Step::RETURN, Cause::NONE, 0.0}},
        {"204 returns", 3, 204, "", {Step::RETURN, Cause::NONE, 0.0}},
        {"299 on the last attempt returns", 4, 299, "[]", {Step::RETURN, Cause::NONE, 0.0}},
        {"404 raises", 0, 404, "{}", {Step::RAISE, Cause::NONE, 0.0}},
        {"418 raises on the last attempt too", 4, 418, "{}", {Step::RAISE, Cause::NONE, 0.0}},
        {"3xx raises", 1, 304, "", {Step::RAISE, Cause::NONE, 0.0}},
        {"429 waits retry_after", 0, 429, R"({"retry_after": 2.5})", {Step::RETRY, Cause::RATE_LIMITED, 2.5}},
        {"429 without retry_after waits a second", 2, 429, "{}", {Step::RETRY, Cause::RATE_LIMITED, 1.0}},
        {"429 with a body that is not JSON waits a second", 0, 429, "<html>slow down</html>",
         {Step::RETRY, Cause::RATE_LIMITED, 1.0}},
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
        {"500 waits one second after the first attempt", 0, 500, "", {Step::RETRY, Cause::SERVER_ERROR, 1.0}},
        {"503 waits four seconds after the fourth", 3, 503, "", {Step::RETRY, Cause::SERVER_ERROR, 4.0}},
        {"599 on the last attempt waits five, then gives up", 4, 599, "", {Step::GIVE_UP, Cause::SERVER_ERROR, 5.0}},
        {"transport failure waits like a server error", 1, std::nullopt, "", {Step::RETRY, Cause::CONNECTION_ERROR, 2.0}},
        {"transport failure on the last attempt propagates", 4, std::nullopt, "",
         {Step::PROPAGATE, Cause::CONNECTION_ERROR, 0.0}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(decide_retry(row.attempt, {row.status, row.body}), row.expected);
    }
}

}  // namespace
}  // namespace corvane
