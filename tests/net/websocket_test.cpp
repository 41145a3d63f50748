/*
 * Drives the WebSocket client against a loopback server whose paths each end a connection in their
 * own way. The handlers run as coroutines and record what they saw in a shared log, which the
 * tests read after net::run returns. Two outcomes are kept apart throughout: a close handshake
 * gives a CLOSE message and a close code, while a lost connection gives an ERROR message. Where
 * the server must notice something last, the test sleeps briefly before looking at the log.
 */
#include "net/websocket.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "sandbox/http_server.hpp"

namespace {

using net::awaitable;
using net::Duration;
using net::WebSocket;
using net::WsMessage;
using Kind = net::WsMessage::Kind;
using sandbox::HttpServer;
using sandbox::Request;
using sandbox::Response;
using sandbox::ServerWebSocket;

// What the server side saw of one socket, for the test to check afterwards.
struct ServerLog {
    std::vector<WsMessage> received;
    // Set when the `/echo` handler leaves its loop; empty means that the handler has not finished
    // or that no code was recorded.
    std::optional<int> client_code;
    std::optional<std::string> authorization;
};

// A loopback server whose "/echo" socket sends every message back with the same kind, and
// whose "/closer" socket closes with code 4004 as soon as it opens.
class WebSocketTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The handler gets a pointer to the log alone, not the whole fixture.
        server_.on_websocket("/echo", [log = &log_](std::shared_ptr<ServerWebSocket> ws, Request req) -> awaitable<void> {
            log->authorization = req.headers.get("Authorization");
            for (;;) {
                auto msg = co_await ws->receive();
                // Both kinds end the connection, so a further receive() would have nothing to wait
                // for.
                if (msg.kind == Kind::CLOSE || msg.kind == Kind::ERROR) break;
                log->received.push_back(msg);
                if (msg.kind == Kind::TEXT)
                    co_await ws->send_text(msg.data);
                else
                    co_await ws->send_binary(msg.data);
            }
            log->client_code = ws->client_close_code();
        });
        server_.on_websocket("/closer", [](std::shared_ptr<ServerWebSocket> ws, Request) -> awaitable<void> {
            co_await ws->close(4004, "go away");
        });
        // Closes from a second task while the handler is blocked in receive().
        server_.on_websocket("/close-while-reading", [log = &log_](std::shared_ptr<ServerWebSocket> ws, Request) -> awaitable<void> {
            auto closer = [ws]() -> awaitable<void> {
                co_await net::sleep(Duration(0.2));
                co_await ws->close(4002, "server done");
            };
            net::spawn_detached(closer(), "closer");
            auto msg = co_await ws->receive();
            log->received.push_back(msg);
        });
        server_.on_websocket("/dropper", [](std::shared_ptr<ServerWebSocket> ws, Request) -> awaitable<void> {
            // Waiting for one message first makes the drop happen on an established socket, not
            // during the handshake.
            co_await ws->receive();
            ws->drop();
        });
        server_.start();
    }

    std::unique_ptr<WebSocket> connect(const std::string& path, net::Headers headers = {}) {
        return net::run(WebSocket::connect(server_.ws_base_url() + path, std::move(headers)));
    }

    net::ScopedClockSpeed speed_{50.0};
    // Declared before `server_` and so destroyed after it: the handlers hold a pointer to this log
    // for as long as the server exists.
    ServerLog log_;
    // Ordinary requests get a 404; only the registered socket paths matter here.
    HttpServer server_{[](Request) -> awaitable<Response> { co_return sandbox::empty_response(404); }};
};

TEST_F(WebSocketTest, TextAndBinaryMessagesRoundTripUnchanged) {
    // The query must not keep the path from matching `/echo`, and the header has to travel with
    // the handshake, where the handler reads it.
    auto ws = connect("/echo?v=1", {{"Authorization", "Bot t"}});
    struct Row {
        const char* name;
        Kind kind;
        std::string data;
    };
    const Row rows[] = {
        {"text", Kind::TEXT, R"({"op":1,"d":null})"},
        {"empty text", Kind::TEXT, ""},
        {"binary with NUL and high bytes", Kind::BINARY, std::string("\0\x01\xff\x78\x9c", 5)},
        {"2 MB text, beyond any default frame limit", Kind::TEXT, std::string(2 * 1024 * 1024, 'x') + "end"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto reply = net::run([&]() -> awaitable<WsMessage> {
            if (row.kind == Kind::TEXT)
                co_await ws->send_text(row.data);
            else
                co_await ws->send_binary(row.data);
            co_return co_await ws->receive();
        }());
        EXPECT_EQ(reply.kind, row.kind);
        EXPECT_EQ(reply.data.size(), row.data.size());
        // Compared inside EXPECT_TRUE so that a mismatch does not print two megabytes of text.
        EXPECT_TRUE(reply.data == row.data);
    }
    EXPECT_EQ(log_.authorization, "Bot t");
    // One logged message per row: none was split, merged or lost, the empty one included.
    EXPECT_EQ(log_.received.size(), std::size(rows));
}

TEST_F(WebSocketTest, ConcurrentWritersNeverInterleaveFrames) {
    auto ws = connect("/echo");
    constexpr int WRITERS = 3, EACH = 40;
    std::vector<std::string> echoed;
    // The reader has to run alongside the writers. The 120 messages come to about 8.4 MB, and if
    // nobody took the echoes, full socket buffers would block the server's sends, then its reads,
    // and finally the writers.
    net::run([&]() -> awaitable<void> {
        // Named lambdas on purpose: a coroutine lambda reaches its captures through the closure
        // object, which must outlive the tasks. Both tasks and closures end in this block, the
        // tasks joined first.
        auto reader = [&]() -> awaitable<void> {
            for (int i = 0; i < WRITERS * EACH; ++i) echoed.push_back((co_await ws->receive()).data);
        };
        auto writer = [&](int w) -> awaitable<void> {
            // Messages large enough to need several socket writes each.
            for (int i = 0; i < EACH; ++i) co_await ws->send_text(std::to_string(w) + ":" + std::to_string(i) + ":" + std::string(70000, char('a' + w)));
        };
        auto r = net::Task<>::spawn(reader());
        std::vector<net::Task<>> writers;
        for (int w = 0; w < WRITERS; ++w) writers.push_back(net::Task<>::spawn(writer(w)));
        for (auto& t : writers) co_await t.join();
        co_await r.join();
    }());
    ASSERT_EQ(echoed.size(), std::size_t(WRITERS * EACH));
    // The next message number expected from each writer. The order between writers is free, but
    // each writer's own messages must arrive in sequence.
    std::vector<int> next(WRITERS, 0);
    for (const auto& m : echoed) {
        // One digit is enough while WRITERS stays below ten; the checks below use the same
        // assumption when they search from index 2.
        int w = m[0] - '0';
        ASSERT_GE(w, 0);
        ASSERT_LT(w, WRITERS);
        // In `1:12:bbb...` the first colon is at index 1, so the search from 2 finds the one at 4,
        // and the first five characters are the prefix to compare.
        EXPECT_EQ(m.substr(0, m.find(':', 2) + 1), std::to_string(w) + ":" + std::to_string(next[w]) + ":");
        // The rest must be this writer's letter alone; a foreign letter would mean that frames
        // were mixed.
        EXPECT_EQ(m.find_first_not_of(char('a' + w), m.find(':', 2) + 1), std::string::npos);
        ++next[w];
    }
}

TEST_F(WebSocketTest, ClientCloseCodeReachesTheServer) {
    auto ws = connect("/echo");
    net::run([&]() -> awaitable<void> {
        // A full round trip first, so that the server's handler is known to be in its loop when
        // the close arrives.
        co_await ws->send_text("hi");
        co_await ws->receive();
        co_await ws->close(4000, "bye");
        // Receiving after the close yields CLOSE again instead of throwing or waiting.
        auto after = co_await ws->receive();
        EXPECT_EQ(after.kind, Kind::CLOSE);
        // Gives the server's handler time to store the code. At clock speed 50 this takes about 10
        // ms.
        co_await net::sleep(Duration(0.5));
    }());
    EXPECT_FALSE(ws->is_open());
    EXPECT_EQ(log_.client_code, 4000);
    EXPECT_THROW(net::run(ws->send_text("late")), net::TransportError);
    // Closing twice is harmless.
    net::run(ws->close());
}

// The usual shape of a client: one task blocked in receive() while another decides to close.
TEST_F(WebSocketTest, ClosingWhileAnotherTaskReceivesEndsThatReceiveWithClose) {
    auto ws = connect("/echo");
    net::run([&]() -> awaitable<void> {
        auto reader = net::Task<WsMessage>::spawn(ws->receive());
        // Lets the reader task reach its wait, so that the close really meets a pending receive().
        co_await net::sleep(Duration(0.2));
        co_await ws->close(4001);
        // Bounded, so a receive() that is never woken fails the test instead of hanging it.
        EXPECT_TRUE(co_await reader.wait_for(Duration(5.0)));
        EXPECT_EQ(reader.result().kind, Kind::CLOSE);
        co_await net::sleep(Duration(0.5));
    }());
    EXPECT_EQ(log_.client_code, 4001);
}

TEST_F(WebSocketTest, ServerClosingWhileItsHandlerReceivesEndsThatReceiveWithClose) {
    auto ws = connect("/close-while-reading");
    auto msg = net::run(ws->receive());
    EXPECT_EQ(msg.kind, Kind::CLOSE);
    EXPECT_EQ(ws->close_code(), 4002);
    // The client may see the close before the server's handler has logged its own message, so the
    // loop runs a little longer.
    net::run(net::sleep(Duration(0.5)));
    ASSERT_EQ(log_.received.size(), 1u);
    EXPECT_EQ(log_.received[0].kind, Kind::CLOSE);
}

TEST_F(WebSocketTest, ServerCloseCodeIsReportedToTheClient) {
    auto ws = connect("/closer");
    auto msg = net::run(ws->receive());
    EXPECT_EQ(msg.kind, Kind::CLOSE);
    // The close reason arrives as the message's data.
    EXPECT_EQ(msg.data, "go away");
    EXPECT_EQ(ws->close_code(), 4004);
    EXPECT_FALSE(ws->is_open());
}

TEST_F(WebSocketTest, DroppedConnectionIsAnErrorMessageNotAClose) {
    auto ws = connect("/dropper");
    auto msg = net::run([&]() -> awaitable<WsMessage> {
        co_await ws->send_text("x");
        co_return co_await ws->receive();
    }());
    EXPECT_EQ(msg.kind, Kind::ERROR);
    EXPECT_FALSE(msg.data.empty());
    // No close frame came, so there is no code to report; the message text is what describes the
    // loss.
    EXPECT_FALSE(ws->close_code());
    EXPECT_FALSE(ws->is_open());
}

TEST_F(WebSocketTest, ServerStopEndsOpenSockets) {
    auto ws = connect("/echo");
    auto msg = net::run([&]() -> awaitable<WsMessage> {
        // Stops the server from a second task, because the main one is blocked in receive() and
        // must be woken by the loss of the connection.
        auto stopper = [&]() -> awaitable<void> {
            co_await net::sleep(Duration(0.2));
            server_.stop();
        };
        net::spawn_detached(stopper(), "stopper");
        co_return co_await ws->receive();
    }());
    EXPECT_EQ(msg.kind, Kind::ERROR);
}

TEST_F(WebSocketTest, CancellingAPendingReceiveEndsTheTaskAsCancelled) {
    auto ws = connect("/echo");
    net::run([&]() -> awaitable<void> {
        auto task = net::Task<WsMessage>::spawn(ws->receive());
        co_await net::sleep(Duration(0.2));
        task.cancel();
        // cancel() only asks for the end; the state is checked once the task has finished.
        co_await task.wait();
        EXPECT_TRUE(task.cancelled());
    }());
}

TEST_F(WebSocketTest, HandshakeFailuresAreTransportErrors) {
    // The first URL reaches a running server without such a socket, the second fails before any
    // handshake. Both surface as the same exception type, so a caller can handle them in one
    // place.
    const std::pair<const char*, std::string> rows[] = {
        {"no socket on that path", server_.ws_base_url() + "/nowhere"},
        {"nobody listening", "ws://127.0.0.1:1/echo"},
    };
    for (const auto& [name, url] : rows) {
        SCOPED_TRACE(name);
        EXPECT_THROW(net::run(WebSocket::connect(url)), net::TransportError);
    }
}

}  // namespace
