#include "corvane/http.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "support/step_fault_server.hpp"
#include "corvane/errors.hpp"
#include "net/errors.hpp"
#include "support/log_capture.hpp"

namespace corvane {
namespace {

using testing_support::FailStep;
using testing_support::StepFaultServer;
using testing_support::StepReply;

constexpr FailStep STEPS[] = {FailStep::CONNECT, FailStep::SEND, FailStep::HEADERS, FailStep::BODY};
const std::string BUCKET = "GET /channels/{channel_id}:5";

// Every reply empties the bucket for a moment, so what a failed attempt taught it shows.
StepReply channel_reply() {
    return {200, {{"X-RateLimit-Remaining", "0"}, {"X-RateLimit-Reset-After", "0.25"}}, R"({"id":"5","type":0})"};
}

long count_prefixed(const std::vector<std::string>& lines, const std::string& prefix) {
    return std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; });
}

TEST(RequestSteps, EachStepFailedOnceIsRetriedOnce) {
    // Slow enough that the refused connect comes before the listener reopens (0.5 s) and
    // the retry (1 s) after it.
    net::ScopedClockSpeed fast{4.0};
    for (const auto step : STEPS) {
        SCOPED_TRACE(testing_support::step_name(step));
        testing::LogCapture log{"corvane"};
        StepFaultServer server(channel_reply());
        server.fail({step});
        HTTPClient http("step-token", true, server.base_url() + "/v1");
        const Json reply = net::run(net::with_timeout(http.get_channel(5), net::Duration(60.0)));
        EXPECT_EQ(reply["id"], "5");
        EXPECT_EQ(server.served(), 1);
        EXPECT_EQ(count_prefixed(log.lines(), "WARNING Connection error: "), 1);
        EXPECT_TRUE(std::any_of(log.lines().begin(), log.lines().end(),
                                [](const std::string& l) { return l.ends_with(", retrying (attempt 1)"); }));
    }
}

TEST(RequestSteps, EachStepFailedEveryTimePropagatesTheFifthFailure) {
    net::ScopedClockSpeed fast{200.0};
    for (const auto step : STEPS) {
        SCOPED_TRACE(testing_support::step_name(step));
        testing::LogCapture log{"corvane"};
        StepFaultServer server(channel_reply());
        server.fail({step}, true);
        HTTPClient http("step-token", true, server.base_url() + "/v1");
        EXPECT_THROW(net::run(net::with_timeout(http.get_channel(5), net::Duration(120.0))), net::TransportError);
        EXPECT_EQ(server.served(), 0);
        // Four retries logged; the fifth failure goes to the caller without a line.
        EXPECT_EQ(count_prefixed(log.lines(), "WARNING Connection error: "), 4);
        // Only a reply whose headers arrived taught the bucket anything, and a failed body
        // does not take that back.
        EXPECT_EQ(http._rate_limiter.reset_time(BUCKET).has_value(), step == FailStep::BODY);
        // The bucket is free again whatever step failed.
        EXPECT_NO_THROW(net::run(net::with_timeout(
            [](HTTPClient& h) -> net::awaitable<void> { auto hold = co_await h._rate_limiter.acquire(BUCKET); }(http),
            net::Duration(60.0))));
    }
}

// A message post goes again only when it surely never reached the service; once it was out,
// the failure is the caller's to look into. (A reset while the request is being written is
// left out: whether the kernel took all of it first is up to timing.)
TEST(RequestSteps, AMessagePostIsRepeatedOnlyWhenItNeverLeft) {
    net::ScopedClockSpeed fast{4.0};
    struct Row {
        FailStep step;
        bool retried;
    };
    const Row rows[] = {{FailStep::CONNECT, true}, {FailStep::HEADERS, false}, {FailStep::BODY, false}};
    for (const auto& row : rows) {
        SCOPED_TRACE(testing_support::step_name(row.step));
        testing::LogCapture log{"corvane"};
        StepFaultServer server({200, {}, R"({"id":"9","channel_id":"5","content":"hi"})"});
        server.fail({row.step});
        HTTPClient http("step-token", true, server.base_url() + "/v1");
        auto post = http.send_message(5, "hi");
        if (row.retried) {
            const Json reply = net::run(net::with_timeout(std::move(post), net::Duration(60.0)));
            EXPECT_EQ(reply["id"], "9");
            EXPECT_EQ(server.served(), 1);
            EXPECT_EQ(count_prefixed(log.lines(), "WARNING Connection error: "), 1);
        } else {
            EXPECT_THROW(net::run(net::with_timeout(std::move(post), net::Duration(60.0))), OutcomeUnknown);
            EXPECT_EQ(count_prefixed(log.lines(), "WARNING Connection error: "), 0);
        }
    }
}

// The bucket's lock goes back as soon as a reply's headers are in: a second call on the same
// bucket is sent while the first reply's body is still being held back by the server. Were
// the lock kept until the body, neither call could finish and the time limit would end both.
TEST(RequestSteps, TheBucketIsFreeBeforeTheBodyArrives) {
    StepFaultServer server({200, {}, R"({"id":"5","type":0})"});
    server.hold_next_body();
    HTTPClient http("step-token", true, server.base_url() + "/v1");
    auto first = net::Task<Json>::spawn(http.get_channel(5));
    auto second = net::Task<Json>::spawn(http.get_channel(5));
    auto both = [&]() -> net::awaitable<void> {
        const Json a = co_await first.join();
        const Json b = co_await second.join();
        EXPECT_EQ(a["id"], "5");
        EXPECT_EQ(b["id"], "5");
    };
    EXPECT_NO_THROW(net::run(net::with_timeout(both(), net::Duration(30.0))));
    EXPECT_EQ(server.served(), 2);
}

}  // namespace
}  // namespace corvane
