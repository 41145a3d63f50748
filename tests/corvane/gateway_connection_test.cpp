/*
 * Runs the gateway client against a scripted server and checks its session handling from both
 * ends. Each test gives the server a coroutine that plays one connection, told apart by its index,
 * while the client's connect() loop runs until a fatal close code, a close() call or an error ends
 * it. Events, received frames and captured log lines are then compared. Time comes from a sped-up
 * clock, so waits of several seconds are measured in virtual seconds with some slack.
 */
#include "corvane/gateway.hpp"

#include <gtest/gtest.h>

#include "corvane/errors.hpp"
#include "corvane/http.hpp"
#include "net/clock.hpp"
#include "support/log_capture.hpp"
#include "support/scripted_gateway.hpp"

namespace corvane {
namespace {

using testing::GatewayConn;
using testing::LogCapture;
using testing::ScriptedGateway;
using Conn = std::shared_ptr<GatewayConn>;

// Without a resume_url the key is left out altogether, not sent as null.
Json ready_data(const std::string& session, std::optional<std::string> resume_url = std::nullopt) {
    Json d{{"session_id", session}, {"user", {{"id", "1"}, {"username", "bot"}}}, {"guilds", Json::array()}};
    if (resume_url) d["resume_gateway_url"] = *resume_url;
    return d;
}

// Reads the same clock the client sleeps on, so measured gaps are in virtual seconds and can be
// compared with the protocol's intervals.
double now_s() { return net::seconds_between(net::Clock::time_point{}, net::Clock::now()); }

// Runs one gateway against `gw` until connect() returns (or a generous virtual limit).
struct GatewayRun {
    std::vector<std::pair<std::string, Json>> events;
    // Runs after the event has been recorded, so an event whose callback throws still counts in
    // events.
    Gateway::DispatchCallback on_event;  // optional extra behaviour per event
    GatewayOptions options;
    // Points at a local of operator(), so it is valid only while a run is in progress; callbacks
    // use it to close the gateway from inside.
    Gateway* gateway = nullptr;

    void operator()(ScriptedGateway& gw, Intents intents = Intents::default_()) {
        HTTPClient http("tok", true, gw.api_url());
        // Name and data are taken by value so that they live in the coroutine's own frame across
        // the co_await. They are copied into events first and moved on only afterwards.
        auto dispatch = [this](std::string name, Json data) -> net::awaitable<void> {
            events.emplace_back(name, data);
            if (on_event) co_await on_event(std::move(name), std::move(data));
        };
        Gateway g(http, "tok", intents, dispatch, options);
        gateway = &g;
        // The limit is in virtual seconds: 600 at speed 50 is about 12 real seconds, so a loop
        // that fails to end can't hang the test run.
        net::run(net::with_timeout(g.connect(), net::Duration(600.0)));
        gateway = nullptr;
    }
};

class GatewayConnection : public ::testing::Test {
protected:
    net::ScopedClockSpeed fast_{50.0};
    LogCapture log_{"corvane.gateway"};
};

TEST_F(GatewayConnection, IdentifyReadyAndHeartbeatAckCycle) {
    std::vector<double> beats;
    std::vector<Json> beat_data;
    Json identify;
    ScriptedGateway gw([&](Conn c) -> net::awaitable<void> {
        co_await c->hello(1000);
        identify = *co_await c->recv_command();
        co_await c->dispatch("READY", ready_data("s1"), 1);
        // Only heartbeats (op 1) are counted and acknowledged with op 11; other frames are
        // skipped. A missing frame means the connection is gone, and the script then returns
        // early.
        while (beats.size() < 3) {
            auto f = co_await c->recv();
            if (!f) co_return;
            if ((*f)["op"] != 1) continue;
            beats.push_back(now_s());
            beat_data.push_back((*f)["d"]);
            co_await c->send(Json::parse(R"({"op":11})"));
        }
        // 4004 is a fatal code, so connect() returns and the run ends without a second connection.
        co_await c->ws->close(4004);
    });
    GatewayRun run;
    // Fraction 0 of the interval makes the first beat due at once; with 1.0, as in other tests, it
    // is due only after a full interval.
    run.options.first_beat_fraction = [] { return 0.0; };
    run(gw);

    EXPECT_EQ(identify["op"], 2);
    EXPECT_EQ(identify["d"]["token"], "tok");
    EXPECT_EQ(identify["d"]["intents"], 32509);
    ASSERT_EQ(run.events.size(), 1u);
    EXPECT_EQ(run.events[0].first, "READY");
    ASSERT_EQ(beats.size(), 3u);
    // The first beat goes out at once (fraction 0), before any dispatch: its sequence is null.
    EXPECT_EQ(beat_data, (std::vector<Json>{nullptr, 1, 1}));
    // The interval sent in hello is 1000 ms, so beats must be about one second apart. The upper
    // bound is loose because real delays are multiplied by the fast clock.
    for (std::size_t i = 1; i < beats.size(); ++i) {
        EXPECT_GE(beats[i] - beats[i - 1], 0.95) << "beat " << i;
        EXPECT_LT(beats[i] - beats[i - 1], 2.5) << "beat " << i;
    }
    EXPECT_EQ(gw.connections(), 1);
    EXPECT_TRUE(log_.contains("INFO Connecting to gateway: " + gw.ws_url("/gateway") + "?v=1&encoding=json"));
    EXPECT_TRUE(log_.contains("INFO WebSocket connected"));
    EXPECT_TRUE(log_.contains("INFO Sent IDENTIFY"));
    EXPECT_TRUE(log_.contains("DEBUG Heartbeat ACK received"));
    EXPECT_TRUE(log_.contains("ERROR Fatal close code 4004 (AUTHENTICATION_FAILED), not reconnecting"));
    // The token never reaches the log through frame texts.
    for (const auto& line : log_.lines()) EXPECT_EQ(line.find("\"tok\""), std::string::npos) << line;
}

TEST_F(GatewayConnection, MissedAckClosesWith4000AndResumesWithKeptSequence) {
    std::optional<int> first_close;
    Json resume;
    ScriptedGateway gw([&](Conn c) -> net::awaitable<void> {
        co_await c->hello(1000);
        // With ack off, the first beat goes unanswered, so the client finds no acknowledgement
        // when the next one is due.
        auto cmd = co_await c->recv_command(/*ack=*/false);
        if (c->index == 0) {
            co_await c->dispatch("READY", ready_data("s1"), 1);
            co_await c->dispatch("MESSAGE_CREATE", Json::object(), 2);
            // Keeps reading without answering until the client gives up, so that the close code it
            // sent can be read on the next line.
            co_await c->drain(/*ack=*/false);
            first_close = c->ws->client_close_code();
        } else {
            resume = *cmd;
            co_await c->ws->close(4004);
        }
    });
    GatewayRun run;
    run.options.first_beat_fraction = [] { return 0.0; };
    run(gw);

    EXPECT_EQ(first_close, 4000);
    EXPECT_TRUE(log_.contains("WARNING Missed heartbeat ACK, closing connection to trigger reconnect"));
    // The sequence is 2, from MESSAGE_CREATE, and the session id comes from READY: both must
    // survive the dropped connection.
    EXPECT_EQ(resume, Json::parse(R"({"op":6,"d":{"token":"tok","session_id":"s1","seq":2}})"));
    EXPECT_TRUE(log_.contains("INFO Sent RESUME (session=s1, seq=2)"));
    EXPECT_EQ(gw.connections(), 2);
}

TEST_F(GatewayConnection, InvalidSessionWaitsThenIdentifiesOrResumes) {
    struct Row {
        const char* name;
        Json d;
        double wait;
        int next_op;
    };
    // Op 9 with false must lead to a fresh IDENTIFY (op 2) after about 6 seconds, and with true to
    // a RESUME (op 6) after about 1 second.
    const Row rows[] = {{"not resumable", false, 6.0, 2}, {"resumable", true, 1.0, 6}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        double sent_at = 0, closed_at = 0;
        Json next;
        ScriptedGateway gw([&](Conn c) -> net::awaitable<void> {
            co_await c->hello(60000);
            auto cmd = co_await c->recv_command();
            if (c->index == 0) {
                co_await c->dispatch("READY", ready_data("s1"), 5);
                Json invalid = Json::object();
                invalid["op"] = 9;
                invalid["d"] = row.d;
                co_await c->send(std::move(invalid));
                sent_at = now_s();
                // Returns once the client closes, so closed_at minus sent_at is the time the
                // client waited before dropping the connection.
                co_await c->drain();
                closed_at = now_s();
            } else {
                next = *cmd;
                co_await c->ws->close(4004);
            }
        });
        GatewayRun run;
        // A full 60-second interval before the first beat keeps heartbeats out of the measured
        // wait.
        run.options.first_beat_fraction = [] { return 1.0; };
        run(gw);
        EXPECT_GE(closed_at - sent_at, row.wait * 0.95);
        EXPECT_LT(closed_at - sent_at, row.wait + 2.0);
        EXPECT_EQ(next["op"], row.next_op);
        if (row.next_op == 6) {
            EXPECT_EQ(next["d"]["seq"], 5);
        }
    }
}

TEST_F(GatewayConnection, CloseCodesEndTheLoopOrReconnect) {
    struct Row {
        int code;
        bool fatal;
    };
    // The first six codes must end the loop after one connection; the other six must lead to a
    // second one.
    const Row rows[] = {{4004, true},  {4010, true},  {4011, true},  {4012, true},  {4013, true},  {4014, true},
                        {4000, false}, {4003, false}, {4005, false}, {4009, false}, {1000, false}, {4006, false}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.code);
        ScriptedGateway gw([&](Conn c) -> net::awaitable<void> {
            co_await c->hello(60000);
            (void)co_await c->recv_command();
            // Every connection after the first ends the run with a fatal code.
            co_await c->ws->close(c->index == 0 ? row.code : 4004);
        });
        GatewayRun run;
        run.options.first_beat_fraction = [] { return 1.0; };
        auto started = now_s();
        run(gw);
        EXPECT_EQ(gw.connections(), row.fatal ? 1 : 2);
        // Even after a reconnect the gateway address must have been looked up once, so the first
        // answer is reused.
        EXPECT_EQ(gw.lookups(), 1);
        // A closed socket reconnects at once: no 5-second back-off.
        EXPECT_LT(now_s() - started, 4.0);
    }
}

TEST_F(GatewayConnection, BinaryFramesAreHandledLikeText) {
    Json identify;
    ScriptedGateway gw([&](Conn c) -> net::awaitable<void> {
        co_await c->ws->send_binary(R"({"op":10,"d":{"heartbeat_interval":60000}})");
        identify = *co_await c->recv_command();
        co_await c->ws->send_binary(R"({"op":0,"s":1,"t":"READY","d":{"session_id":"b"}})");
        // Carries neither "t" nor "s", so it reaches the callback with an empty name, which the
        // callback below uses as the signal to close.
        co_await c->ws->send_binary(R"({"op":0,"d":{"k":1}})");
        co_await c->drain();
    });
    GatewayRun run;
    run.options.first_beat_fraction = [] { return 1.0; };
    run.on_event = [&](std::string name, Json) -> net::awaitable<void> {
        if (name.empty()) co_await run.gateway->close();
    };
    run(gw);
    EXPECT_EQ(identify["op"], 2);
    ASSERT_EQ(run.events.size(), 2u);
    EXPECT_EQ(run.events[0].first, "READY");
    // A dispatch without "t" arrives with an empty name and leaves the sequence alone.
    EXPECT_EQ(run.events[1].first, "");
    EXPECT_EQ(run.events[1].second, Json({{"k", 1}}));
}

TEST_F(GatewayConnection, ResumeUrlFromReadyIsUsedForLaterConnections) {
    ScriptedGateway* self = nullptr;
    ScriptedGateway gw([&](Conn c) -> net::awaitable<void> {
        co_await c->hello(60000);
        (void)co_await c->recv_command();
        if (c->index == 0) {
            co_await c->dispatch("READY", ready_data("s1", self->ws_url("/resume")), 1);
            co_await c->ws->close(4000);
        } else {
            co_await c->ws->close(4004);
        }
    });
    // Set after the server is built and before the run starts, because the script needs the
    // server's own address when it sends READY.
    self = &gw;
    GatewayRun run;
    run.options.first_beat_fraction = [] { return 1.0; };
    run(gw);
    ASSERT_EQ(gw.upgrades().size(), 2u);
    EXPECT_EQ(gw.upgrades()[0].target, "/gateway?v=1&encoding=json");
    // The resume address was given without a query, so the client must add the version and
    // encoding to it as it does for the first address.
    EXPECT_EQ(gw.upgrades()[1].target, "/resume?v=1&encoding=json");
}

TEST_F(GatewayConnection, FailedConnectionsRetryEveryFiveSecondsUntilClosed) {
    ScriptedGateway gw([&](Conn) -> net::awaitable<void> { co_return; });
    // The lookup succeeds but leads to a path where no connection can be made, so each attempt
    // fails after the lookup and goes into the retry wait.
    gw.set_lookup_url(gw.ws_url("/nowhere"));
    HTTPClient http("tok", true, gw.api_url());
    Gateway g(http, "tok", Intents::none(), [](std::string, Json) -> net::awaitable<void> { co_return; });
    auto warnings = [&] {
        int n = 0;
        for (const auto& l : log_.lines())
            if (l.starts_with("WARNING Gateway connection error: ") && l.ends_with(". Reconnecting in 5s...")) ++n;
        return n;
    };
    // The retries are watched as they come rather than counted after a fixed wait: on a loaded
    // machine each failed attempt costs real time, which the fast clock turns into seconds.
    std::vector<double> seen;
    int after_close = 0;
    auto body = [&]() -> net::awaitable<void> {
        // connect() runs as its own task so that this coroutine can watch the log and call close()
        // while the retries go on.
        auto task = net::Task<void>::spawn(g.connect());
        while (seen.size() < 3 && now_s() < 120.0) {
            co_await net::sleep(net::Duration(0.1));
            // Adds one time stamp for each new warning, taken at most about one 0.1-second poll
            // after it was logged. That delay is why the check below accepts gaps from 4.8 seconds
            // instead of 5.
            if (warnings() > static_cast<int>(seen.size())) seen.push_back(now_s());
        }
        const int before_close = warnings();
        co_await g.close();
        // One second is shorter than the 5-second back-off, so close() has to cut the wait short
        // and not merely stop the next attempt.
        EXPECT_TRUE(co_await task.wait_for(net::Duration(1.0)));
        co_await task.join();
        // Longer than one retry period, so a loop that was still running would log another warning
        // and be counted.
        co_await net::sleep(net::Duration(6.0));
        after_close = warnings() - before_close;
    };
    net::run(body());
    ASSERT_EQ(seen.size(), 3u);
    for (std::size_t i = 1; i < seen.size(); ++i) EXPECT_GE(seen[i] - seen[i - 1], 4.8) << "retry " << i;
    EXPECT_EQ(after_close, 0);
}

TEST_F(GatewayConnection, MalformedFrameFailsTheConnectionWithBackOff) {
    double first_end = 0, second_start = 0;
    ScriptedGateway gw([&](Conn c) -> net::awaitable<void> {
        if (c->index == 0) {
            // Sent in place of hello, so the connection fails while its first frame is being
            // parsed.
            co_await c->ws->send_text("{not json");
            co_await c->drain();
            first_end = now_s();
        } else {
            second_start = now_s();
            co_await c->ws->close(4004);
        }
    });
    GatewayRun run;
    run(gw);
    EXPECT_TRUE(log_.any_starts_with("ERROR Unexpected gateway error: "));
    // Unlike a plain socket close, which reconnects at once, this failure must go through the
    // back-off of about 5 seconds.
    EXPECT_GE(second_start - first_end, 4.5);
    EXPECT_EQ(gw.connections(), 2);
}

TEST_F(GatewayConnection, PayloadsAreHandledConcurrentlyAndAFailingCallbackIsContained) {
    // Set by SECOND and awaited by FIRST. If payloads were handled one after another, FIRST would
    // block SECOND and the 10-second wait would run out.
    net::Event second_seen;
    ScriptedGateway gw([&](Conn c) -> net::awaitable<void> {
        co_await c->hello(60000);
        (void)co_await c->recv_command();
        co_await c->dispatch("BOOM", Json::object(), 1);
        co_await c->dispatch("FIRST", Json::object(), 2);
        co_await c->dispatch("SECOND", Json::object(), 3);
        co_await c->drain();
    });
    GatewayRun run;
    run.options.first_beat_fraction = [] { return 1.0; };
    run.on_event = [&](std::string name, Json) -> net::awaitable<void> {
        // Thrown for the first event on purpose: the two later events must still arrive, and the
        // error must end up in the log instead of coming out of connect().
        if (name == "BOOM") throw std::runtime_error("handler exploded");
        // FIRST can only finish once SECOND was dispatched: the receive loop must not wait.
        if (name == "FIRST") {
            EXPECT_TRUE(co_await second_seen.wait_for(net::Duration(10.0)));
            co_await run.gateway->close();
        }
        if (name == "SECOND") second_seen.set();
    };
    run(gw);
    EXPECT_EQ(run.events.size(), 3u);
    EXPECT_TRUE(log_.any_starts_with("ERROR Error while handling gateway payload: handler exploded"));
}

TEST_F(GatewayConnection, RefusedLookupFailsBeforeAnySocketAndSendsAreDroppedWhenClosed) {
    ScriptedGateway gw([&](Conn) -> net::awaitable<void> { co_return; });
    gw.refuse_lookup(401);
    HTTPClient http("tok", true, gw.api_url());
    Gateway g(http, "tok", Intents::none(), [](std::string, Json) -> net::awaitable<void> { co_return; });
    // A 401 on the lookup must come out of connect() as an exception and not start the retry loop
    // that failed connections go through.
    EXPECT_THROW(net::run(g.connect()), Unauthorized);
    EXPECT_EQ(gw.connections(), 0);
    EXPECT_FALSE(g.is_connected());
    // Sending with no open socket must log a warning and return normally; an exception here would
    // fail the test.
    net::run(g.update_presence());
    EXPECT_TRUE(log_.contains("WARNING Tried to send on closed WebSocket"));
}

}  // namespace
}  // namespace corvane
