/*
 * Runs whole Client sessions, from start() to close, against a gateway scripted inside the test. A
 * script coroutine plays the server's side of a connection, while the client's on_ready handler
 * does the test's work and then calls close(), which lets start() return. Results are written to
 * locals declared outside the coroutines and are mostly checked once net::run has come back. The
 * cases cover a normal session, a refused token, a fatal close code and the fetch helpers.
 */
#include "corvane/client.hpp"

#include <gtest/gtest.h>

#include "corvane/errors.hpp"
#include "support/log_capture.hpp"
#include "support/scripted_gateway.hpp"

namespace corvane {
namespace {

using testing::GatewayConn;
using testing::LogCapture;
using testing::ScriptedGateway;
using Conn = std::shared_ptr<GatewayConn>;

class ClientLifecycle : public ::testing::Test {
protected:
    net::ScopedClockSpeed fast_{50.0};
    LogCapture log_{"corvane"};
};

TEST_F(ClientLifecycle, StartIdentifiesFiresReadyAndCloseEndsIt) {
    Json identify;
    ScriptedGateway gw([&](Conn c) -> net::awaitable<void> {
        co_await c->hello(45000);
        // The result is dereferenced unchecked, so the script relies on the client sending a
        // command after the hello. It is kept in a local that outlives the gateway, for the checks
        // at the end.
        identify = *co_await c->recv_command();
        Json ready = Json::parse(R"({"session_id":"s","user":{"id":"1","username":"bot"},"guilds":[{"id":"10","name":"g"}]})");
        co_await c->dispatch("READY", std::move(ready), 1);
        co_await c->drain();
    });
    ClientOptions o;
    o.api_url = gw.api_url();
    o.intents = Intents::all();
    Client client(o);
    int ready = 0;
    client.event("on_ready", [&]() -> net::awaitable<void> {
        ++ready;
        EXPECT_EQ(client.guilds().size(), 1u);
        // Closing from inside a handler has to work, because start() is still being awaited at
        // this point. If close() did not end it, the timeout around start() would.
        co_await client.close();
    });
    net::run(net::with_timeout(client.start("sekrit"), net::Duration(60.0)));
    EXPECT_EQ(ready, 1);
    EXPECT_EQ(identify["d"]["intents"], 65535);
    EXPECT_EQ(identify["d"]["token"], "sekrit");
    ASSERT_TRUE(client.user());
    EXPECT_EQ(client.user()->username, "bot");
    EXPECT_TRUE(client.is_closed());
    // Closing ends the connection but keeps both objects, so code holding the client can still
    // query them.
    EXPECT_TRUE(client._http && client._gateway);
    EXPECT_FALSE(client._gateway->is_connected());
    // The token must appear in no captured log line, at any level.
    for (const auto& l : log_.lines()) EXPECT_EQ(l.find("sekrit"), std::string::npos) << l;
    // close() may run again.
    EXPECT_NO_THROW(net::run(client.close()));
}

TEST_F(ClientLifecycle, RefusedTokenEndsStartWithUnauthorizedAndClosesEverything) {
    ScriptedGateway gw([&](Conn) -> net::awaitable<void> { co_return; });
    gw.refuse_lookup(401);
    ClientOptions o;
    o.api_url = gw.api_url();
    Client client(o);
    EXPECT_THROW(net::run(client.start("bad")), Unauthorized);
    EXPECT_TRUE(client.is_closed());
    EXPECT_FALSE(client.user());
    // The refusal comes before the websocket stage, so the script above never runs.
    EXPECT_EQ(gw.connections(), 0);
}

TEST_F(ClientLifecycle, FatalCloseCodeEndsStartWithoutError) {
    ScriptedGateway gw([&](Conn c) -> net::awaitable<void> {
        co_await c->hello(45000);
        (void)co_await c->recv_command();
        // The client has already identified when the server closes. start() then returns normally
        // instead of throwing, so its caller learns the cause only from the log.
        co_await c->ws->close(4014);
    });
    ClientOptions o;
    o.api_url = gw.api_url();
    Client client(o);
    EXPECT_NO_THROW(net::run(net::with_timeout(client.start("tok"), net::Duration(60.0))));
    EXPECT_TRUE(client.is_closed());
    EXPECT_TRUE(log_.contains("ERROR Fatal close code 4014 (DISALLOWED_INTENTS), not reconnecting"));
}

TEST_F(ClientLifecycle, ConveniencesReturnModelsAndFillTheCache) {
    ScriptedGateway gw(
        [&](Conn c) -> net::awaitable<void> {
            co_await c->hello(45000);
            (void)co_await c->recv_command();
            Json ready = Json::parse(R"({"session_id":"s","user":{"id":"1","username":"bot"}})");
            co_await c->dispatch("READY", std::move(ready), 1);
            co_await c->drain();
        },
        [](const sandbox::Request& r) -> std::optional<sandbox::Response> {
            if (r.path == "/v1/channels/77")
                return sandbox::json_response(200, R"({"id":"77","name":"general","type":0,"guild_id":"10"})");
            if (r.path == "/v1/users/5") return sandbox::json_response(200, R"({"id":"5","username":"eve"})");
            // Paths without a scripted answer end up as NotFound in the client. The 404 passed to
            // fetch_guild below is a guild id, not a status code.
            return std::nullopt;
        });
    ClientOptions o;
    o.api_url = gw.api_url();
    Client client(o);
    std::optional<Channel> fetched;
    std::optional<User> user;
    client.event("on_ready", [&]() -> net::awaitable<void> {
        // The fetches run inside on_ready because these helpers throw before start(). An id may be
        // given as a number or as text.
        fetched = co_await client.fetch_channel(77);
        user = co_await client.fetch_user("5");
        bool not_found = false;
        try {
            (void)co_await client.fetch_guild(404);
        } catch (const NotFound&) {
            not_found = true;
        }
        EXPECT_TRUE(not_found);
        co_await client.close();
    });
    net::run(net::with_timeout(client.start("tok"), net::Duration(60.0)));
    ASSERT_TRUE(fetched);
    EXPECT_EQ(fetched->name, "general");
    // The READY payload named no guilds or channels, so this entry can only come from the fetch.
    EXPECT_TRUE(client.cached_channel(77));
    ASSERT_TRUE(user);
    EXPECT_EQ(user->username, "eve");
}

}  // namespace
}  // namespace corvane
