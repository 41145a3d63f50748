/*
 * Parses lists of command-line words into LaunchSettings and checks the resulting fields, or that
 * parsing throws std::invalid_argument. Fault switches take a service, then colon-separated values
 * and in some cases an "@METHOD /route" tail, and each adds one entry to the faults list in the
 * order given. Budget switches fill a separate list with a number of requests per window. The
 * accepted and refused tables belong together: many refused rows are an accepted form with one
 * part out of range, missing or not allowed for that service.
 */
#include "sandbox/launch/command_line.hpp"

#include <gtest/gtest.h>

#include <functional>

namespace sandbox::launch {
namespace {

using K = FaultSwitch::Kind;

TEST(LaunchCommandLine, ReadsEachSwitch) {
    struct Row {
        const char* name;
        std::vector<std::string> args;
        // A function for each row, because every switch lands in different fields. An ASSERT
        // inside one leaves only that function, so the remaining rows still run.
        std::function<void(const LaunchSettings&)> check;
    };
    const std::vector<Row> rows = {
        {"defaults", {}, [](const LaunchSettings& s) {
             // What a start without switches gives: no faults, no budgets, and a bot that can read
             // message content.
             EXPECT_EQ(s.env_file, "sandbox.env");
             EXPECT_EQ(s.delay_seconds, 0);
             EXPECT_TRUE(s.message_content);
             EXPECT_FALSE(s.config_dir || s.dump_file);
             EXPECT_TRUE(s.faults.empty() && s.budgets.empty());
         }},
        {"value after = or as the next word", {"--dump=t.json", "--write-config", "cfg", "--corvane-port", "8080"},
         [](const LaunchSettings& s) {
             // Both spellings of a value have to work: --dump=t.json carries it in the same word,
             // the other two switches take the next word.
             EXPECT_EQ(s.dump_file, "t.json");
             EXPECT_EQ(s.config_dir, "cfg");
             EXPECT_EQ(s.corvane_port, 8080);
         }},
        {"429 share of one route", {"--429-rate", "corvane:0.25:2.5@POST /channels/{channel_id}/messages"},
         [](const LaunchSettings& s) {
             ASSERT_EQ(s.faults.size(), 1u);
             const auto& f = s.faults[0];
             EXPECT_EQ(f.kind, K::RATE_LIMIT);
             EXPECT_EQ(f.target, Target::CORVANE);
             // A share is stored as "every n-th request": 1 / 0.25 = 4. That makes the faults
             // regular rather than random, so a run can be repeated.
             EXPECT_EQ(f.every, 4);
             EXPECT_DOUBLE_EQ(f.retry_after, 2.5);
             EXPECT_EQ(f.method, "POST");
             EXPECT_EQ(f.route, "/channels/{channel_id}/messages");
         }},
        {"global 429 and 5xx on both", {"--global-429-rate", "both:0.1", "--5xx-rate", "discord:1:503"},
         [](const LaunchSettings& s) {
             // "both" stays a single entry aimed at the two services, so two switches give two
             // faults, not three.
             ASSERT_EQ(s.faults.size(), 2u);
             EXPECT_EQ(s.faults[0].kind, K::GLOBAL_RATE_LIMIT);
             // 0.1 is not exact in binary, yet the share has to come out as exactly 10.
             EXPECT_EQ(s.faults[0].every, 10);
             EXPECT_EQ(s.faults[1].kind, K::SERVER_ERROR);
             EXPECT_EQ(s.faults[1].status, 503);
             // A share of 1 is the upper limit and hits each request.
             EXPECT_EQ(s.faults[1].every, 1);
             EXPECT_TRUE(s.faults[1].route.empty());
         }},
        {"lost answers, as a status and as a drop",
         {"--lost-answer-rate", "corvane:0.5@POST /webhooks/{webhook_id}/{token}", "--lost-answer-rate",
          "corvane:0.2:drop", "--lost-answer-rate", "corvane:1:502"},
         [](const LaunchSettings& s) {
             ASSERT_EQ(s.faults.size(), 3u);
             EXPECT_EQ(s.faults[0].kind, K::ANSWER_LOST);
             EXPECT_EQ(s.faults[0].every, 2);
             // The first switch gives no third part, so the status falls back to 500. The other
             // two show that this part is either a 5xx status or the word drop.
             EXPECT_EQ(s.faults[0].status, 500);
             EXPECT_FALSE(s.faults[0].drop);
             EXPECT_EQ(s.faults[0].route, "/webhooks/{webhook_id}/{token}");
             EXPECT_TRUE(s.faults[1].drop);
             EXPECT_EQ(s.faults[1].every, 5);
             EXPECT_EQ(s.faults[2].status, 502);
             EXPECT_FALSE(s.faults[2].drop);
         }},
        {"budgets, latency, drops, blind bot",
         {"--rate-limit", "discord:0/1", "--route-rate-limit", "corvane:5/2@PATCH /guilds/{guild_id}", "--latency",
          "corvane:0.2", "--gateway-drop-every", "30", "--no-message-content"},
         [](const LaunchSettings& s) {
             ASSERT_EQ(s.budgets.size(), 2u);
             // A budget of 0 is accepted, unlike a window of 0, which the refusal table below
             // rejects.
             EXPECT_EQ(s.budgets[0].budget, 0);
             EXPECT_EQ(s.budgets[1].route, "/guilds/{guild_id}");
             // "5/2" reads as 5 requests in a window of 2 seconds.
             EXPECT_DOUBLE_EQ(s.budgets[1].window_seconds, 2.0);
             // --latency is kept as a fault with its seconds, while --gateway-drop-every has a
             // field of its own, so this command line yields only one fault.
             ASSERT_EQ(s.faults.size(), 1u);
             EXPECT_DOUBLE_EQ(s.faults[0].seconds, 0.2);
             EXPECT_DOUBLE_EQ(s.gateway_drop_every, 30.0);
             EXPECT_FALSE(s.message_content);
         }},
        {"a global budget",
         {"--global-rate-limit", "corvane:100/1"},
         [](const LaunchSettings& s) {
             ASSERT_EQ(s.budgets.size(), 1u);
             // The flag tells this budget from a --rate-limit one, which has an empty route as
             // well.
             EXPECT_TRUE(s.budgets[0].global);
             EXPECT_EQ(s.budgets[0].budget, 100);
             EXPECT_TRUE(s.budgets[0].route.empty());
         }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        row.check(parse_command_line(row.args));
    }
}

// Each row must be refused during parsing, so a mistyped switch stops the start instead of
// silently running without the fault that was asked for. Several rows are limits of a service or a
// kind: route and global budgets and lost answers do not exist for discord, and a global 429 or
// global budget cannot name a route.
TEST(LaunchCommandLine, RefusesWhatItCannotApply) {
    struct Row {
        const char* name;
        std::vector<std::string> args;
    };
    const std::vector<Row> rows = {
        {"unknown switch", {"--fast"}},
        {"missing value", {"--dump"}},
        {"value on a flag", {"--no-message-content=yes"}},
        {"unknown service", {"--latency", "slack:1"}},
        {"rate of zero", {"--429-rate", "corvane:0"}},
        {"rate above one", {"--429-rate", "corvane:1.5"}},
        {"route without a method", {"--5xx-rate", "corvane:0.5@/guilds/{guild_id}"}},
        {"route on a global 429", {"--global-429-rate", "corvane:0.5@GET /users/@me"}},
        {"status outside 5xx", {"--5xx-rate", "corvane:0.5:404"}},
        {"lost answers from discord", {"--lost-answer-rate", "discord:0.5"}},
        {"lost answer neither a 5xx nor a drop", {"--lost-answer-rate", "corvane:0.5:close"}},
        {"route budget for discord", {"--route-rate-limit", "discord:5/1@GET /users/@me"}},
        {"budget without window", {"--rate-limit", "corvane:5"}},
        {"global budget for discord", {"--global-rate-limit", "discord:5/1"}},
        {"global budget with a route", {"--global-rate-limit", "corvane:5/1@GET /users/@me"}},
        {"zero window", {"--rate-limit", "corvane:5/0"}},
        {"fractional delay", {"--delay", "1.5"}},
        {"port out of range", {"--discord-port", "70000"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The exact type matters: any other exception fails the row.
        EXPECT_THROW(parse_command_line(row.args), std::invalid_argument);
    }
}

}  // namespace
}  // namespace sandbox::launch
