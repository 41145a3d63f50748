/*
 * Plays the client side of the gateway's WebSocket protocol against a running service and checks
 * the frames that come back. send() wraps an opcode and its data, next() turns whatever arrives
 * into a Frame, and the tests read frames strictly in order, so one left unread shifts the checks
 * after it. A session opens with HELLO, is identified with op 2, then gets READY as sequence 1 and
 * GUILD_CREATE as sequence 2; later dispatches count on from 3. The fixture runs the clock fast,
 * so waits are in virtual seconds.
 */
#include "sandbox/corvane/gateway.hpp"

#include <gtest/gtest.h>

#include "net/async.hpp"
#include "net/websocket.hpp"
#include "sandbox/corvane/service.hpp"
#include "sandbox/support/corvane_api.hpp"

namespace corvane_sandbox_test {
namespace {

using sandbox::corvane::Options;
using sandbox::corvane::Seed;
using sandbox::corvane::Service;

// One received frame: the decoded JSON, or how the socket ended.
struct Frame {
    net::WsMessage::Kind kind = net::WsMessage::Kind::TEXT;
    Json json;
    // Empty for a frame with data, and also when the connection went away without a close code,
    // which is how a dropped socket is told from a closed one.
    std::optional<int> close_code;
};

// Text and binary frames are both parsed as JSON, so callers that care about the difference must
// look at kind. Data that is not JSON throws out of the coroutine.
net::awaitable<Frame> next(net::WebSocket& ws) {
    net::WsMessage m = co_await ws.receive();
    Frame f;
    f.kind = m.kind;
    if (m.kind == net::WsMessage::Kind::TEXT || m.kind == net::WsMessage::Kind::BINARY) f.json = Json::parse(m.data);
    else f.close_code = ws.close_code();
    co_return f;
}

// Waits (on the virtual clock) until the hub has counted `n` of something.
net::awaitable<void> until(const std::size_t& counter, std::size_t n) {
    // Gives up after 200 * 0.05 = 10 virtual seconds and reports nothing, so a counter that never
    // gets there shows up as a failure in the checks that follow. The counter is a reference and
    // is read again on each turn.
    for (int i = 0; i < 200 && counter < n; ++i) co_await net::sleep(net::Duration{0.05});
}

// Takes d by value so that the coroutine owns the data while it is suspended.
net::awaitable<void> send(net::WebSocket& ws, int op, Json d) {
    const Json frame{{"op", op}, {"d", std::move(d)}};
    co_await ws.send_text(frame.dump());
}

Json identify_payload(const std::string& token) {
    return Json{{"token", token}, {"intents", 32509}, {"properties", {{"os", "linux"}, {"browser", "t"}, {"device", "t"}}}};
}

class CorvaneGateway : public ::testing::Test {
protected:
    // The token given to the seed must match the one written out in the protocol error test, whose
    // "identify twice" row needs its first identify to succeed.
    CorvaneGateway() : service(Seed::minimal("gw-token"), options()) { service.start(); }

    static Options options() {
        Options o;
        o.heartbeat_interval = net::Duration{41.25};
        return o;
    }

    // Connects, reads HELLO, identifies and reads READY and GUILD_CREATE.
    net::awaitable<std::unique_ptr<net::WebSocket>> ready_socket(std::string* session_id = nullptr) {
        // Leaves the socket with HELLO, READY and GUILD_CREATE consumed and the session at
        // sequence 2, so the next frame a caller reads is the first dispatch after the handshake,
        // numbered 3.
        auto ws = co_await net::WebSocket::connect(service.gateway_url() + "?v=1&encoding=json");
        co_await next(*ws);
        co_await send(*ws, 2, identify_payload(service.bot_token()));
        const Frame ready = co_await next(*ws);
        if (session_id) *session_id = ready.json["d"]["session_id"].get<std::string>();
        co_await next(*ws);
        co_return ws;
    }

    // Declared before service so that the clock already runs fast when the service is built, and
    // is put back only after the service has been destroyed.
    net::ScopedClockSpeed fast{50.0};
    Service service;
};

TEST_F(CorvaneGateway, HelloThenIdentifyGivesReadyAndTheCommunity) {
    net::run([&]() -> net::awaitable<void> {
        auto ws = co_await net::WebSocket::connect(service.gateway_url() + "?v=1&encoding=json");
        const Frame hello = co_await next(*ws);
        EXPECT_EQ(hello.json["op"], 10);
        // The option is given in seconds and sent in milliseconds: 41.25 becomes 41250.
        EXPECT_EQ(hello.json["d"]["heartbeat_interval"], 41250);

        co_await send(*ws, 2, identify_payload(service.bot_token()));
        const Frame ready = co_await next(*ws);
        EXPECT_EQ(ready.json["op"], 0);
        EXPECT_EQ(ready.json["t"], "READY");
        EXPECT_EQ(ready.json["s"], 1);
        const Json& d = ready.json["d"];
        EXPECT_FALSE(d["session_id"].get<std::string>().empty());
        EXPECT_EQ(d["resume_gateway_url"], service.gateway_url());
        EXPECT_EQ(d["user"]["id"], service.bot_user_id());
        CO_ASSERT_EQ(d["guilds"].size(), 1u);
        EXPECT_EQ(d["guilds"][0]["id"], service.guild_id());

        const Frame guild = co_await next(*ws);
        EXPECT_EQ(guild.json["t"], "GUILD_CREATE");
        EXPECT_EQ(guild.json["s"], 2);
        EXPECT_EQ(guild.json["d"]["channels"].size(), 3u);

        // A heartbeat carries the last sequence number received, here the 2 of GUILD_CREATE, and
        // is answered with op 11.
        co_await send(*ws, 1, 2);
        const Frame ack = co_await next(*ws);
        EXPECT_EQ(ack.json["op"], 11);
        EXPECT_EQ(service.gateway().stats().heartbeats, 1u);
        co_await ws->close(1000);
    }());
}

TEST_F(CorvaneGateway, ClosesWithTheMatchingCodeOnProtocolErrors) {
    struct Row {
        std::string name;
        std::vector<std::string> frames;
        int code;
    };
    // Built from the right token, so that the second of the two identical frames is what breaks
    // the protocol, not the first.
    const std::string good = Json{{"op", 2}, {"d", identify_payload("gw-token")}}.dump();
    const std::vector<Row> rows = {
        {"bad token", {Json{{"op", 2}, {"d", identify_payload("nope")}}.dump()}, 4004},
        {"resume with bad token", {Json{{"op", 6}, {"d", {{"token", "nope"}, {"session_id", "x"}, {"seq", 1}}}}.dump()}, 4004},
        {"not json", {"{op"}, 4002},
        {"no opcode", {R"({"d": 1})"}, 4002},
        {"unknown opcode", {R"({"op": 42, "d": null})"}, 4001},
        {"presence before identify", {R"({"op": 3, "d": {}})"}, 4003},
        {"identify twice", {good, good}, 4005},
    };
    net::run([&]() -> net::awaitable<void> {
        for (const auto& row : rows) {
            SCOPED_TRACE(row.name);
            auto ws = co_await net::WebSocket::connect(service.gateway_url());
            co_await next(*ws);
            // The frames go out without waiting for answers. In the "identify twice" row the
            // replies to the first identify may therefore come before the close, and the loop
            // below skips such text frames.
            for (const auto& f : row.frames) co_await ws->send_text(f);
            Frame f = co_await next(*ws);
            while (f.kind == net::WsMessage::Kind::TEXT) f = co_await next(*ws);
            EXPECT_EQ(f.kind, net::WsMessage::Kind::CLOSE);
            EXPECT_EQ(f.close_code, row.code);
        }
    }());
}

TEST_F(CorvaneGateway, DispatchesRestChangesToIdentifiedSessions) {
    net::run([&]() -> net::awaitable<void> {
        auto ws = co_await ready_socket();
        Api api(service);
        const std::string guild = service.guild_id();
        // The call is made here and awaited in the next statement, so the temporary Json built
        // from braces is gone before the coroutine suspends.
        auto made = api.call("POST", "/guilds/" + guild + "/channels", Json{{"name", "fresh"}, {"type", 0}});
        const Reply channel = co_await std::move(made);
        const Frame created = co_await next(*ws);
        EXPECT_EQ(created.json["t"], "CHANNEL_CREATE");
        EXPECT_EQ(created.json["s"], 3);
        EXPECT_EQ(created.json["d"]["id"], channel.body["id"]);

        const std::string id = channel.body["id"];
        auto posted = api.call("POST", "/channels/" + id + "/messages", Json{{"content", "hi"}});
        co_await std::move(posted);
        const Frame message = co_await next(*ws);
        EXPECT_EQ(message.json["t"], "MESSAGE_CREATE");
        EXPECT_EQ(message.json["d"]["content"], "hi");

        auto renamed = api.call("PATCH", "/guilds/" + guild, Json{{"name", "New Name"}});
        co_await std::move(renamed);
        const Frame update = co_await next(*ws);
        EXPECT_EQ(update.json["t"], "GUILD_UPDATE");
        EXPECT_EQ(update.json["d"]["name"], "New Name");

        co_await api.call("DELETE", "/channels/" + id);
        const Frame deleted = co_await next(*ws);
        EXPECT_EQ(deleted.json["t"], "CHANNEL_DELETE");
        // The four changes were numbered in the order they were made: 3 for the new channel, 4 for
        // the message, 5 for the renamed guild and 6 for the deletion.
        EXPECT_EQ(deleted.json["s"], 6);
    }());
}

TEST_F(CorvaneGateway, ResumeReplaysWhatTheSessionMissed) {
    net::run([&]() -> net::awaitable<void> {
        std::string session;
        auto first = co_await ready_socket(&session);
        // The client closes with 4000 and the session outlives the socket: the resume below still
        // finds it.
        co_await first->close(4000);
        first.reset();

        // Changes made while no socket is open are kept for the session.
        Api api(service);
        const std::vector<std::string> names = {"one", "two"};
        for (const auto& name : names) {
            auto made = api.call("POST", "/guilds/" + service.guild_id() + "/channels", Json{{"name", name}});
            co_await std::move(made);
        }

        auto ws = co_await net::WebSocket::connect(service.gateway_url());
        co_await next(*ws);
        // seq is the last number the client saw. The handshake ended at 2, so the two missed
        // channels are replayed as 3 and 4 and RESUMED itself takes 5.
        const Json resume{{"token", service.bot_token()}, {"session_id", session}, {"seq", 2}};
        co_await send(*ws, 6, resume);
        const Frame a = co_await next(*ws);
        const Frame b = co_await next(*ws);
        const Frame resumed = co_await next(*ws);
        EXPECT_EQ(a.json["s"], 3);
        EXPECT_EQ(a.json["d"]["name"], "one");
        EXPECT_EQ(b.json["s"], 4);
        EXPECT_EQ(b.json["d"]["name"], "two");
        EXPECT_EQ(resumed.json["t"], "RESUMED");
        EXPECT_EQ(resumed.json["s"], 5);

        // An unknown session cannot be resumed.
        auto other = co_await net::WebSocket::connect(service.gateway_url());
        co_await next(*other);
        const Json unknown{{"token", service.bot_token()}, {"session_id", "gone"}, {"seq", 1}};
        co_await send(*other, 6, unknown);
        const Frame invalid = co_await next(*other);
        EXPECT_EQ(invalid.json["op"], 9);
        EXPECT_EQ(invalid.json["d"], false);
        // The refused attempt counts as well, so this is the number of resume requests, not of
        // resumed sessions.
        EXPECT_EQ(service.gateway().stats().resumes, 2u);
    }());
}

TEST_F(CorvaneGateway, InjectsSessionFaults) {
    net::run([&]() -> net::awaitable<void> {
        auto ws = co_await ready_socket();
        auto& gw = service.gateway();

        gw.send_reconnect();
        EXPECT_EQ((co_await next(*ws)).json["op"], 7);
        gw.send_invalid_session(true);
        const Frame invalid = co_await next(*ws);
        EXPECT_EQ(invalid.json["op"], 9);
        EXPECT_EQ(invalid.json["d"], true);

        gw.faults().binary_frames = true;
        co_await send(*ws, 1, nullptr);
        const Frame binary = co_await next(*ws);
        EXPECT_EQ(binary.kind, net::WsMessage::Kind::BINARY);
        EXPECT_EQ(binary.json["op"], 11);
        gw.faults().binary_frames = false;

        // Without ACKs the next frame after a heartbeat is whatever comes next, not op 11.
        gw.faults().stop_acking = true;
        co_await send(*ws, 1, 3);
        // Waits for the second heartbeat, the first being the one sent for the binary check. Were
        // the reconnect sent earlier, op 7 could arrive before the heartbeat was handled and the
        // test would not show that the ACK is missing.
        co_await until(gw.stats().heartbeats, 2);
        gw.send_reconnect();
        EXPECT_EQ((co_await next(*ws)).json["op"], 7);

        gw.close_all(4009);
        const Frame closed = co_await next(*ws);
        EXPECT_EQ(closed.kind, net::WsMessage::Kind::CLOSE);
        EXPECT_EQ(closed.close_code, 4009);

        gw.faults().never_ready = true;
        auto silent = co_await net::WebSocket::connect(service.gateway_url());
        co_await next(*silent);
        co_await send(*silent, 2, identify_payload(service.bot_token()));
        // ready_socket made the first identify. Waiting for the second ensures that the reconnect
        // follows it, so op 7 arriving first shows that no READY was sent.
        co_await until(gw.stats().identifies, 2);
        gw.send_reconnect();
        EXPECT_EQ((co_await next(*silent)).json["op"], 7);

        gw.faults().never_ready = false;
        gw.faults().resume_url = "";
        auto plain = co_await net::WebSocket::connect(service.gateway_url());
        co_await next(*plain);
        co_await send(*plain, 2, identify_payload(service.bot_token()));
        EXPECT_FALSE((co_await next(*plain)).json["d"].contains("resume_gateway_url"));

        // The silent socket was identified but never made ready, and it is still open; the drop
        // reaches it too and ends it without a close code.
        gw.drop_all();
        const Frame dropped = co_await next(*silent);
        EXPECT_NE(dropped.kind, net::WsMessage::Kind::TEXT);
        EXPECT_FALSE(dropped.close_code);
    }());
}

}  // namespace
}  // namespace corvane_sandbox_test
