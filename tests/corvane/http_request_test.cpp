/*
 * Runs an HTTPClient against a scripted local REST server and checks what a request does about
 * rate limits, server errors, dropped connections, error replies, headers and unfit arguments. A
 * test queues replies with push or push_drop, makes its calls through the fixture's run, and then
 * reads the requests the server recorded: arrival times show the waits, headers and bodies show
 * what went out. Replies are used up in the order they were pushed, so that order has to match the
 * attempts, retries included. Times are seconds of the sped-up clock, not real ones.
 */
#include "corvane/http.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <typeinfo>

#include "corvane/errors.hpp"
#include "corvane/support/log_capture.hpp"
#include "corvane/support/scripted_rest.hpp"
#include "net/wait_limit.hpp"

namespace corvane {
namespace {

using net::awaitable;
using testing::LogCapture;
using testing::Reply;
using testing::ScriptedRest;

// Both headers are needed for a wait: no calls left, and 1.5 s until the bucket refills.
// RemainingZeroWithoutResetAfterSetsNoWait covers the first one alone.
const net::Headers EXHAUSTED{{"X-RateLimit-Remaining", "0"}, {"X-RateLimit-Reset-After", "1.5"}};

// Seconds between the arrivals of request i-1 and i.
std::vector<double> gaps(const ScriptedRest& server) {
    // n requests give n - 1 gaps. With none or one the loop does not run and the result is empty.
    std::vector<double> out;
    const auto& r = server.requests();
    for (std::size_t i = 1; i < r.size(); ++i) out.push_back(net::seconds_between(r[i - 1].at, r[i].at));
    return out;
}

// Every wait must have lasted at least its nominal length; a busy machine may add some.
void expect_waits(const std::vector<double>& actual, const std::vector<double>& nominal) {
    // A failed ASSERT leaves this helper only, which keeps the loop from indexing past the end of
    // actual; the calling test goes on.
    ASSERT_EQ(actual.size(), nominal.size());
    for (std::size_t i = 0; i < nominal.size(); ++i) {
        // A nominal 1.0 s passes from 0.95 s up to just under 2.5 s. At ten times speed the 1.5 s
        // of slack is 0.15 s of real time.
        EXPECT_GE(actual[i], nominal[i] - 0.05) << "wait " << i;
        EXPECT_LT(actual[i], nominal[i] + 1.5) << "wait " << i;
    }
}

// Member order matters: the clock is sped up before anything is timed, and server_ must exist
// before http_, whose initialiser reads its URL. The client is destroyed before the server for the
// same reason. Each test gets a new fixture, so bucket state in the client does not carry over.
class HttpRequest : public ::testing::Test {
protected:
    // Virtual time 10 times faster than real time: the 15 s of back-off below take 1.5 s, and a
    // call that must not wait has 100 ms of real time, enough for a sanitizer build.
    net::ScopedClockSpeed fast_{10};
    ScriptedRest server_;
    HTTPClient http_{"tok.en.SECRET", true, server_.api_url()};

    template <class T>
    T run(awaitable<T> body) {
        // Blocks until the coroutine ends; what it throws comes out here, which the EXPECT_THROW
        // checks below rely on.
        return net::run(std::move(body));
    }
};

TEST_F(HttpRequest, NoContentYieldsNullAndArraysComeBackWhole) {
    server_.push(204);
    server_.push(200, R"([{"id":"1"},{"id":"2"}])");
    // Goes through request and _route directly, so the value checked is the one request itself
    // returns for a 204.
    EXPECT_TRUE(run(http_.request(http_._route("DELETE", "/channels/{channel_id}", {{"channel_id", "1"}}))).is_null());
    auto array = run(http_.get_guild_channels(5));
    EXPECT_EQ(array, Json::parse(R"([{"id":"1"},{"id":"2"}])"));
}

// Only the first reply carries the limit headers. Request 2 goes to channel 2 and must follow
// quickly; request 3 goes back to channel 1 and must wait out the 1.5 s.
TEST_F(HttpRequest, ExhaustedBucketDelaysTheSameChannelOnly) {
    server_.push(200, "[]", EXHAUSTED);
    run([&]() -> awaitable<void> {
        co_await http_.get_messages(1);
        co_await http_.get_messages(2);  // same template, another channel: its own bucket
        co_await http_.get_messages(1);
    }());
    auto g = gaps(server_);
    ASSERT_EQ(g.size(), 2u);
    EXPECT_LT(g[0], 1.0);
    // The sum is the time from the first request to the third. The wait for channel 1 runs from
    // the first reply, so time spent on channel 2 counts towards it and g[1] alone may be shorter
    // than 1.5 s.
    EXPECT_GE(g[0] + g[1], 1.45);
}

TEST_F(HttpRequest, RemainingZeroWithoutResetAfterSetsNoWait) {
    server_.push(200, "{}", {{"X-RateLimit-Remaining", "0"}});
    run([&]() -> awaitable<void> {
        co_await http_.get_channel(1);
        co_await http_.get_channel(1);
    }());
    EXPECT_LT(gaps(server_).at(0), 1.0);
}

TEST_F(HttpRequest, LaterReplyWithCallsLeftClearsTheWait) {
    server_.push(200, "{}", EXHAUSTED);
    // Carries a reset time as well, so the test shows that the reset counts only when no calls
    // remain. Were it obeyed here, the second gap would be 1.5 s and fail the limit of 1.0.
    server_.push(200, "{}", {{"X-RateLimit-Remaining", "9"}, {"X-RateLimit-Reset-After", "1.5"}});
    run([&]() -> awaitable<void> {
        co_await http_.get_channel(1);
        co_await http_.get_channel(1);  // waits 1.5 s, and its reply reopens the bucket
        co_await http_.get_channel(1);
    }());
    auto g = gaps(server_);
    EXPECT_GE(g.at(0), 1.45);
    EXPECT_LT(g.at(1), 1.0);
}

TEST_F(HttpRequest, TooManyRequestsWithoutRetryAfterWaitsOneSecond) {
    LogCapture logs("corvane");
    // The body has no retry_after, so the wait falls back to 1 s, and the log line shows it with
    // two decimals.
    server_.push(429, "{}");
    server_.push(200, R"({"ok":true})");
    EXPECT_EQ(run(http_.get_current_user()), Json::parse(R"({"ok":true})"));
    expect_waits(gaps(server_), {1.0});
    EXPECT_TRUE(logs.contains("WARNING Rate limited on " + server_.api_url() + "/users/@me, retry in 1.00s (attempt 1)"));
}

// A wait longer than a copy waits is never slept: the request fails at once, whether a 429 or
// a bucket's reset asked for it, and nothing more is sent.
TEST_F(HttpRequest, AWaitPastFifteenMinutesFailsAtOnce) {
    struct Row {
        const char* name;
        Reply reply;
        int calls;  // the failing call is the last one
    };
    const Row rows[] = {
        {"429 of ten million seconds", {429, R"({"retry_after": 1e7})"}, 1},
        {"global 429 of ten million seconds", {429, R"({"retry_after": 1e7, "global": true})"}, 1},
        {"bucket reset of ten million seconds",
         {200, "{}", {{"X-RateLimit-Remaining", "0"}, {"X-RateLimit-Reset-After", "1e7"}}},
         2},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row needs its own server and client, because a bucket left waiting by one row would
        // hold up get_channel(1) in the next.
        ScriptedRest server;
        HTTPClient http("tok.en.SECRET", true, server.api_url());
        server.push(row.reply);
        const auto started = net::Clock::now();
        std::string failure;
        run([&]() -> awaitable<void> {
            // Catches the one expected type. Another exception leaves run and fails the test, and
            // if nothing is thrown failure stays empty and the text comparison reports it.
            try {
                for (int i = 0; i < row.calls; ++i) co_await http.get_channel(1);
            } catch (const net::WaitTooLong& e) {
                failure = e.what();
            }
        }());
        EXPECT_EQ(failure, "The service asked to wait 10000000 s, more than the 15 minutes a copy waits");
        // One request in every row: the 429 rows stop after their single call, and in the bucket
        // row the first call succeeds while the second is refused before it is sent.
        EXPECT_EQ(server.requests().size(), 1u);
        EXPECT_LT(net::seconds_between(started, net::Clock::now()), 1.0);
        // Matters for the global row: a refused wait must not leave the global gate closed for
        // other calls.
        EXPECT_TRUE(http._rate_limiter.global_open());
    }
}

TEST_F(HttpRequest, GlobalLimitHoldsBackOtherBuckets) {
    LogCapture logs("corvane");
    server_.push(429, R"({"retry_after":2,"global":true})");
    run([&]() -> awaitable<void> {
        // Runs beside this coroutine. The loop below yields in 0.01 s steps until the 429 has
        // closed the global gate; without it get_guild could be sent before the pause began.
        auto first = net::Task<Json>::spawn(http_.get_channel(1));
        while (http_._rate_limiter.global_open()) co_await net::sleep(net::Duration(0.01));
        co_await http_.get_guild(7);  // another bucket, started during the pause
        co_await first.join();
    }());
    const auto& r = server_.requests();
    // The 429, its retry and the guild call. The last two may arrive in either order, so both are
    // measured from r[0] rather than from each other.
    ASSERT_EQ(r.size(), 3u);
    for (std::size_t i = 1; i < 3; ++i) EXPECT_GE(net::seconds_between(r[0].at, r[i].at), 1.95) << i;
    EXPECT_TRUE(logs.contains("WARNING Global rate limit hit, pausing for 2.00s"));
}

TEST_F(HttpRequest, FiveServerErrorsFailAfterBackingOffOneToFiveSeconds) {
    LogCapture logs("corvane");
    for (int i = 0; i < 5; ++i) server_.push(503, "{}");
    const auto start = net::Clock::now();
    try {
        run(http_.get_channel(42));
        // Returns from the test if the call succeeds. The library's own type is caught ahead of
        // std::runtime_error, so that it cannot be taken for the generic error if it derives from
        // it.
        FAIL() << "no error";
    } catch (const CorvaneException&) {
        FAIL() << "must be a generic error, not a library error";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "Failed after 5 attempts: GET " + server_.api_url() + "/channels/42");
    }
    expect_waits(gaps(server_), {1, 2, 3, 4});
    // The fifth back-off follows the last request and so leaves no gap to measure. Only the total
    // shows it: 1 + 2 + 3 + 4 + 5 = 15 s.
    EXPECT_GE(net::seconds_between(start, net::Clock::now()), 15.0 - 0.05) << "the fifth back-off still happens";
    // The fifth 503 is logged too, unlike the fifth transport failure in
    // FifthTransportFailurePropagates.
    for (int attempt = 1; attempt <= 5; ++attempt) {
        EXPECT_TRUE(logs.contains("WARNING Server error 503 on " + server_.api_url() + "/channels/42, retrying (attempt " +
                                  std::to_string(attempt) + ")"));
    }
}

TEST_F(HttpRequest, TransportFailuresAreRetriedFourTimes) {
    LogCapture logs("corvane");
    // Four drops cost waits of 1, 2, 3 and 4 s, and the fifth attempt gets the 200.
    for (int i = 0; i < 4; ++i) server_.push_drop();
    server_.push(200, R"({"id":"9"})");
    EXPECT_EQ(run(http_.get_user(9)), Json::parse(R"({"id":"9"})"));
    expect_waits(gaps(server_), {1, 2, 3, 4});
    for (int attempt = 1; attempt <= 4; ++attempt) {
        EXPECT_TRUE(logs.any_starts_with("WARNING Connection error: ")) << attempt;
        EXPECT_EQ(std::count_if(logs.lines().begin(), logs.lines().end(),
                                [&](const std::string& l) {
                                    return l.ends_with(", retrying (attempt " + std::to_string(attempt) + ")");
                                }),
                  1);
    }
}

TEST_F(HttpRequest, FifthTransportFailurePropagates) {
    LogCapture logs("corvane");
    for (int i = 0; i < 5; ++i) server_.push_drop();
    // The transport error itself reaches the caller, whereas five server errors end in the generic
    // "Failed after 5 attempts" error.
    EXPECT_THROW(run(http_.get_user(9)), net::TransportError);
    EXPECT_EQ(server_.requests().size(), 5u);
    auto logged = std::count_if(logs.lines().begin(), logs.lines().end(),
                                [](const std::string& l) { return l.starts_with("WARNING Connection error: "); });
    EXPECT_EQ(logged, 4) << "the fifth failure is not logged";
}

// text is "status code: message", with UNKNOWN and "Unknown error" standing in for what the body
// lacks; errors is an empty array when the body has none. The type_info reference stays valid
// because typeid objects live until the program ends.
struct ErrorCase {
    const char* name;
    int status;
    const char* body;
    const std::type_info& type;
    const char* text;
    Json errors;
};

TEST_F(HttpRequest, ErrorRepliesRaiseTheirTypes) {
    const ErrorCase cases[] = {
        {"404 with empty object", 404, "{}", typeid(NotFound), "404 UNKNOWN: Unknown error", Json::array()},
        {"400 with details", 400, R"({"code":"INVALID","message":"Bad name","errors":{"name":["too long"]}})",
         typeid(BadRequest), "400 INVALID: Bad name", Json::parse(R"({"name":["too long"]})")},
        {"401", 401, R"({"message":"401: Unauthorized"})", typeid(Unauthorized), "401 UNKNOWN: 401: Unauthorized",
         Json::array()},
        {"403 with a body that is not JSON", 403, "<html>no</html>", typeid(Forbidden), "403 UNKNOWN: Unknown error",
         Json::array()},
        {"418 is a plain HTTPException", 418, R"({"code":"TEAPOT","message":"short and stout"})",
         typeid(HTTPException), "418 TEAPOT: short and stout", Json::array()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server_.push(c.status, c.body);
        try {
            run(http_.get_guild(1));
            ADD_FAILURE() << "no error";
        } catch (const HTTPException& e) {
            // typeid of a reference gives the type of the object thrown, so this is an exact
            // match: a 404 raised as plain HTTPException would be caught here but fail, and 418
            // must not be a subclass.
            EXPECT_EQ(typeid(e), c.type);
            EXPECT_STREQ(e.what(), c.text);
            EXPECT_EQ(e.status, c.status);
            EXPECT_EQ(e.errors, c.errors);
        }
    }
    EXPECT_EQ(server_.requests().size(), std::size(cases)) << "error replies are not retried";
}

TEST_F(HttpRequest, DefaultHeadersAndContentType) {
    run([&]() -> awaitable<void> {
        co_await http_.get_current_user();
        co_await http_.request(http_._route("PATCH", "/users/@me"), Json::object());
    }());
    const auto& get = server_.requests().at(0).request;
    EXPECT_EQ(get.headers.get("Authorization"), "Bot tok.en.SECRET");
    EXPECT_EQ(get.headers.get("User-Agent"), _get_user_agent());
    EXPECT_TRUE(_get_user_agent().starts_with("corvanekit/0.3.1 ("));
    EXPECT_FALSE(get.headers.contains("Content-Type"));
    EXPECT_FALSE(get.headers.contains("X-Audit-Log-Reason"));
    const auto& patch = server_.requests().at(1).request;
    EXPECT_EQ(patch.headers.get("Content-Type"), "application/json") << "an empty object is still a JSON body";
    EXPECT_EQ(patch.body, "{}");

    // With false as the second argument the token is sent as given, without the "Bot " prefix.
    HTTPClient user("raw-token", false, server_.api_url());
    run(user.get_current_user());
    EXPECT_EQ(server_.last().headers.get("Authorization"), "raw-token");
}

TEST_F(HttpRequest, AuditLogReason) {
    run([&]() -> awaitable<void> {
        co_await http_.kick_guild_member(1, 2, "spam, répété");
        // An empty reason counts as no reason: the header is left out, not sent empty.
        co_await http_.kick_guild_member(1, 2, "");
    }());
    EXPECT_EQ(server_.requests().at(0).request.headers.get("X-Audit-Log-Reason"), "spam, répété");
    EXPECT_FALSE(server_.requests().at(1).request.headers.contains("X-Audit-Log-Reason"));
}

TEST_F(HttpRequest, ReasonWithLineBreakIsRefusedBeforeSending) {
    // A line break would end the header early and turn the rest of the text into a header of its
    // own. The request is refused, not sent with the break removed; a lone LF is enough.
    EXPECT_THROW(run(http_.kick_guild_member(1, 2, "a\r\nX-Injected: 1")), std::invalid_argument);
    EXPECT_THROW(run(http_.delete_webhook(1, "a\nb")), std::invalid_argument);
    EXPECT_TRUE(server_.requests().empty());
}

TEST_F(HttpRequest, UnsafeRouteValueIsRefusedBeforeSending) {
    // Such values are refused rather than escaped. The rows cover path separators, text that is
    // already percent-encoded, ";" and ":", and "@me" where a webhook id is expected.
    EXPECT_THROW(run(http_.get_channel("1/../../guilds/2")), InvalidRouteParameter);
    EXPECT_THROW(run(http_.get_channel("1%2F..%2Fguilds%2F2")), InvalidRouteParameter);
    EXPECT_THROW(run(http_.get_message(1, "1;2")), InvalidRouteParameter);
    EXPECT_THROW(run(http_.get_webhook_with_token(1, "../x")), InvalidRouteParameter);
    EXPECT_THROW(run(http_.get_webhook_with_token("@me", "tok")), InvalidRouteParameter);
    EXPECT_THROW(run(http_.get_webhook_with_token(1, "a:b")), InvalidRouteParameter);
    EXPECT_TRUE(server_.requests().empty());
}

TEST_F(HttpRequest, TrailingSlashesOfTheBaseUrlAreDropped) {
    HTTPClient slashed("slash-test-token-0123456789", true, server_.api_url() + "//");
    run(slashed.get_current_user());
    EXPECT_EQ(server_.last().path, "/v1/users/@me");
}

TEST_F(HttpRequest, ConnectionIsReusedAndReopenedAfterClose) {
    run([&]() -> awaitable<void> {
        // The calls run one after another on five different channels, so a single connection can
        // serve them.
        for (int i = 0; i < 5; ++i) co_await http_.get_channel(i + 1);
    }());
    EXPECT_EQ(server_.connections(), 1u);
    http_.close();
    EXPECT_FALSE(http_.is_open());
    // No explicit reopening is needed after close: the next call connects by itself, which is the
    // second connection counted.
    run(http_.get_channel(1));
    EXPECT_EQ(server_.connections(), 2u);
    {
        // Leaving the block destroys the scope, and that closes the client.
        auto scope = http_.scoped();
        EXPECT_TRUE(http_.is_open());
    }
    EXPECT_FALSE(http_.is_open());
}

TEST_F(HttpRequest, NoTokenReachesALogLineOrError) {
    LogCapture logs("corvane");
    // Contains SECRET just as the client's own token does, so one search over the log lines covers
    // both.
    const std::string hook_token = "hook-SECRET-token";
    // The first call uses up four replies: 429, 500, the drop, then 200. The webhook post gets the
    // next two.
    server_.push(429, R"({"retry_after":0.1})");
    server_.push(500, "{}");
    server_.push_drop();
    server_.push(200, "{}");
    // The webhook post: retried after the 429, which made nothing; not after the 502, which
    // may have come after the post was stored.
    server_.push(429, R"({"retry_after":0.1})");
    server_.push(502, "{}");
    std::string error;
    try {
        run([&]() -> awaitable<void> {
            co_await http_.get_current_user();
            co_await http_.execute_webhook(3, hook_token, "hi");
        }());
    } catch (const std::runtime_error& e) {
        error = e.what();
    }
    // The exact text shows that the webhook token is replaced by {token} in the error as well.
    EXPECT_EQ(error, "POST " + server_.api_url() + "/webhooks/3/{token} may have been acted on: status 502");
    // Other tests of this program register short tokens as secrets too, so the placeholder itself
    // may show redacted here; the Route tests check its exact form.
    EXPECT_TRUE(logs.any_starts_with("WARNING Rate limited on " + server_.api_url() + "/webhooks/3/"));
    // With no lines the loop below would pass without having checked anything.
    ASSERT_FALSE(logs.lines().empty());
    for (const auto& line : logs.lines()) {
        EXPECT_EQ(line.find("SECRET"), std::string::npos) << line;
    }
}

}  // namespace
}  // namespace corvane
