/*
 * Runs one GET against a local server told to fail it while connecting, sending, reading the
 * headers or reading the body, and checks how the client retries. What happened is read from two
 * places: the server's count of requests served and the warnings in the captured log. One test
 * lets the retry succeed, the other fails every try and then checks that the same client still
 * works. Server, client and log are made anew for each step, so no count carries over.
 */
#include "discord/http.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "corvane/support/log_capture.hpp"
#include "support/step_fault_server.hpp"
#include "net/errors.hpp"

namespace discord {
namespace {

using testing_support::FailStep;
using testing_support::StepFaultServer;

constexpr FailStep STEPS[] = {FailStep::CONNECT, FailStep::SEND, FailStep::HEADERS, FailStep::BODY};

std::unique_ptr<HTTPClient> client_for(const StepFaultServer& server) {
    Endpoints e;
    e.api = server.base_url() + "/api/v10";
    auto http = std::make_unique<HTTPClient>(e);
    http->set_token("step-token");
    return http;
}

const Route CHANNEL{"GET", "/channels/{channel_id}", {{"channel_id", 5}}};

// Position 0 makes rfind a test for the prefix. The warning names the route's template, so the
// text holds {channel_id} and not 5.
long retries_logged(const std::vector<std::string>& lines) {
    return std::count_if(lines.begin(), lines.end(), [](const std::string& l) {
        return l.rfind("WARNING GET /channels/{channel_id} failed (", 0) == 0;
    });
}

TEST(HttpSteps, EachStepFailedOnceIsRetriedOnce) {
    // Slow enough that the refused connect comes before the listener reopens (0.5 s) and
    // the retry (1 s) after it.
    net::ScopedClockSpeed fast{4.0};
    for (const auto step : STEPS) {
        SCOPED_TRACE(testing_support::step_name(step));
        corvane::testing::LogCapture log{"discord"};
        StepFaultServer server({200, {}, R"({"id":"5","type":0})"});
        server.fail({step});
        auto http = client_for(server);
        const auto reply = net::run(net::with_timeout(http->request(CHANNEL), net::Duration(60.0)));
        EXPECT_EQ(reply["id"], "5");
        // A try that met the fault is not counted as served: one failure and one retry give 1
        // here, and 0 when every try fails.
        EXPECT_EQ(server.served(), 1);
        EXPECT_EQ(retries_logged(log.lines()), 1);
    }
}

TEST(HttpSteps, EachStepFailedEveryTimePropagatesTheLastFailure) {
    net::ScopedClockSpeed fast{200.0};
    for (const auto step : STEPS) {
        SCOPED_TRACE(testing_support::step_name(step));
        corvane::testing::LogCapture log{"discord"};
        StepFaultServer server({200, {}, R"({"id":"5","type":0})"});
        server.fail({step}, true);
        auto http = client_for(server);
        EXPECT_THROW(net::run(net::with_timeout(http->request(CHANNEL), net::Duration(120.0))), net::TransportError);
        EXPECT_EQ(server.served(), 0);
        EXPECT_EQ(retries_logged(log.lines()), 4);
        // The client is still usable: a request that meets no fault goes through.
        server.fail({});
        EXPECT_EQ(net::run(net::with_timeout(http->request(CHANNEL), net::Duration(60.0)))["id"], "5");
    }
}

}  // namespace
}  // namespace discord
