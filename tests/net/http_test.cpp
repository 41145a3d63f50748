/*
 * Drives HttpPool against a local HttpServer whose handler each test supplies. A request goes
 * through net::run to its end, so a kept-alive connection has to outlast one run and serve the
 * next. The tests tell reuse from reconnecting by connections_accepted(), and count handler calls
 * where a silent retry matters. Failures arrive as exceptions: TransportError and TimeoutError
 * carry request_sent(), which says whether the server may have seen the request, and
 * std::invalid_argument means that nothing was sent. Objects a handler refers to are declared
 * before the server, so they outlive it.
 */
#include "net/http.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>

#include "net/errors.hpp"
#include "sandbox/http_server.hpp"

namespace {

using net::awaitable;
using net::Duration;
using net::HttpPool;
using net::HttpRequest;
using net::HttpResponse;
using sandbox::HttpServer;
using sandbox::Request;
using sandbox::Response;

// Every test runs on a fast clock, so limits of seconds pass in milliseconds.
class HttpPoolTest : public ::testing::Test {
protected:
    // One virtual second lasts 20 ms of real time.
    net::ScopedClockSpeed speed_{50.0};

    // Blocks until the reply is in; an exception from pool.send comes out of here, which the
    // EXPECT_THROW checks rely on.
    static HttpResponse send(HttpPool& pool, HttpRequest request) { return net::run(pool.send(std::move(request))); }
    static HttpRequest get(std::string url) { return HttpRequest{"GET", std::move(url), {}, {}}; }
};

// Echoes what it received so that a test can see exactly what went over the wire.
sandbox::Handler echo_handler(std::optional<Request>* last) {
    // The handler keeps the bare pointer, so the optional must outlive the server.
    return [last](Request r) -> awaitable<Response> {
        // Copies the body for the reply first, because the next line moves the request away.
        Response res{200, {{"X-Method", r.method}, {"X-Path", r.path}}, r.body};
        *last = std::move(r);
        co_return res;
    };
}

TEST_F(HttpPoolTest, SequentialRequestsShareOneKeptAliveConnection) {
    std::optional<Request> last;
    HttpServer server(echo_handler(&last));
    server.start();
    HttpPool pool({{"User-Agent", "pool-default"}, {"Authorization", "Bot default"}});

    for (std::string id : {"1", "2", "3", "4", "5"}) {
        std::string path = "/items/";
        path += id;
        auto res = send(pool, HttpRequest{"POST", server.base_url() + path, {}, id});
        EXPECT_EQ(res.status, 200);
        EXPECT_EQ(res.body, id);
        EXPECT_EQ(res.headers.get("x-path"), path);
    }
    EXPECT_EQ(server.connections_accepted(), 1u);
    EXPECT_FALSE(pool.closed());
}

TEST_F(HttpPoolTest, RequestCarriesDefaultHeadersOverriddenByItsOwnAndAQuery) {
    std::optional<Request> last;
    HttpServer server(echo_handler(&last));
    server.start();
    HttpPool pool({{"User-Agent", "pool-default"}, {"Authorization", "Bot default"}});

    // The & inside the value has to become %26, or the server would split it into a second
    // parameter.
    HttpRequest req = get(net::with_query(server.base_url() + "/search", {{"q", "a b&c"}, {"limit", "5"}}));
    // Spelled in lower case, it must still replace the default Authorization header.
    req.headers.set("authorization", "Bot override");
    send(pool, req);
    ASSERT_TRUE(last);
    EXPECT_EQ(last->path, "/search");
    EXPECT_EQ(last->target, "/search?q=a%20b%26c&limit=5");
    EXPECT_EQ(last->query, (net::QueryParams{{"q", "a b&c"}, {"limit", "5"}}));
    EXPECT_EQ(last->headers.get("User-Agent"), "pool-default");
    EXPECT_EQ(last->headers.get("Authorization"), "Bot override");
    // get() yields a single value, so the lines are counted to catch a default sent beside the
    // override.
    int auth_lines = 0;
    for (const auto& [name, value] : last->headers) auth_lines += net::iequals(name, "Authorization");
    EXPECT_EQ(auth_lines, 1);
}

TEST_F(HttpPoolTest, ContentLengthIsSentWhenTheMethodCarriesABody) {
    struct Row {
        const char* name;
        const char* method;
        std::string body;
        // No value means the header must be absent, which differs from "0".
        std::optional<std::string> content_length;
    };
    // The last body is 1,048,576 NUL bytes and then "end", so 1,048,579 bytes; a body cut at a NUL
    // or short of its tail would not match.
    const Row rows[] = {
        {"GET without body", "GET", "", std::nullopt},
        {"DELETE without body", "DELETE", "", std::nullopt},
        {"POST with empty body", "POST", "", "0"},
        {"PATCH with body", "PATCH", "{}", "2"},
        {"binary PUT body of 1 MB", "PUT", std::string(1 << 20, '\0') + "end", std::to_string((1 << 20) + 3)},
    };
    std::optional<Request> last;
    HttpServer server(echo_handler(&last));
    server.start();
    HttpPool pool;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The same bytes whether the request owns them or shares a buffer with its retries.
        for (bool shared : {false, true}) {
            HttpRequest request{row.method, server.base_url() + "/x", {}, {}};
            if (shared) request.shared_body = std::make_shared<const std::string>(row.body);
            else request.body = row.body;
            auto res = send(pool, std::move(request));
            ASSERT_TRUE(last);
            EXPECT_EQ(last->method, row.method);
            EXPECT_EQ(last->headers.get("Content-Length"), row.content_length);
            EXPECT_EQ(last->body, row.body);
            EXPECT_EQ(res.body, row.body);
        }
    }
}

TEST_F(HttpPoolTest, ChunkedReplyIsDecodedAndTheConnectionKept) {
    std::string big(300000, 'c');
    HttpServer server([&](Request) -> awaitable<Response> {
        co_return Response{200, {{"Transfer-Encoding", "chunked"}}, big};
    });
    server.start();
    HttpPool pool;
    for (int i = 0; i < 2; ++i) {
        auto res = send(pool, get(server.base_url() + "/chunks"));
        EXPECT_EQ(res.headers.get("Transfer-Encoding"), "chunked");
        EXPECT_EQ(res.body, big);
    }
    // The second request can reuse the connection only if the first reply was read through its
    // closing chunk.
    EXPECT_EQ(server.connections_accepted(), 1u);
}

// A peer cannot fill memory: reading stops once the body passes the request's cap, whether the
// length was announced or the body comes in chunks, and the pool goes on with a fresh connection.
TEST_F(HttpPoolTest, AReplyOverItsCapFailsNamingTheLimit) {
    struct Row {
        const char* name;
        std::size_t body_size;
        bool chunked;
        bool fits;
    };
    // The cap below is 1024 bytes and is inclusive: 1024 passes and 1025 fails, in both framings.
    const Row rows[] = {
        {"announced length at the cap", 1024, false, true},
        {"announced length a byte over", 1025, false, false},
        {"chunks up to the cap", 1024, true, true},
        {"chunks a byte over", 1025, true, false},
        {"chunks far over", 4u << 20, true, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        HttpServer server([&](Request) -> awaitable<Response> {
            Response res{200, {}, std::string(row.body_size, 'x')};
            if (row.chunked) res.headers.set("Transfer-Encoding", "chunked");
            co_return res;
        });
        server.start();
        HttpPool pool;
        auto capped = get(server.base_url() + "/file?sig=secret");
        capped.reply_limit = 1024;
        if (row.fits) {
            EXPECT_EQ(send(pool, capped).body.size(), row.body_size);
        } else {
            try {
                send(pool, capped);
                ADD_FAILURE() << "the reply was read whole";
            } catch (const net::ReplyTooLarge& e) {
                // The message gives the URL without its query string, and 1024 bytes as 1 KiB.
                EXPECT_STREQ(e.what(), ("The reply to GET " + server.base_url() + "/file is larger than the 1 KiB limit").c_str());
            }
        }
        // This request sets no cap of its own, so the same body comes through whole, even the one
        // of 4 MiB. The limit belongs to the request and not to the pool.
        EXPECT_EQ(send(pool, get(server.base_url() + "/again")).body.size(), row.body_size);
    }
}

TEST_F(HttpPoolTest, CloseDropsIdleConnectionsAndTheNextRequestReconnects) {
    HttpServer server([](Request) -> awaitable<Response> { co_return sandbox::empty_response(204); });
    server.start();
    HttpPool pool;
    EXPECT_EQ(send(pool, get(server.base_url() + "/")).status, 204);
    pool.close();
    EXPECT_TRUE(pool.closed());
    EXPECT_EQ(send(pool, get(server.base_url() + "/")).status, 204);
    // Sending again reopened the pool, so close() is not final.
    EXPECT_FALSE(pool.closed());
    EXPECT_EQ(server.connections_accepted(), 2u);
}

TEST_F(HttpPoolTest, ConnectionTheServerClosedWhileIdleIsReplacedTransparently) {
    sandbox::ServerOptions options;
    // Far shorter than the 3 s pause between the requests below, so the server has closed the
    // connection by then.
    options.idle_timeout = Duration(0.5);
    HttpServer server([](Request) -> awaitable<Response> { co_return sandbox::json_response(200, "{}"); }, options);
    server.start();
    HttpPool pool;
    for (auto method : {"GET", "POST"}) {
        SCOPED_TRACE(method);
        EXPECT_EQ(send(pool, HttpRequest{method, server.base_url() + "/", {}, {}}).status, 200);
        net::run(net::sleep(Duration(3.0)));
        // The pool must replace the dead connection for the POST too, although a POST dropped
        // after sending is not repeated.
        EXPECT_EQ(send(pool, HttpRequest{method, server.base_url() + "/", {}, {}}).body, "{}");
    }
    // GET, its replacement (which the first POST reuses), the POST's replacement.
    EXPECT_EQ(server.connections_accepted(), 3u);
}

TEST_F(HttpPoolTest, ServerRestartOnTheSamePortIsMetWithAFreshConnection) {
    HttpServer server([](Request) -> awaitable<Response> { co_return sandbox::empty_response(200); });
    server.start();
    auto port = server.port();
    HttpPool pool;
    EXPECT_EQ(send(pool, get(server.base_url() + "/")).status, 200);
    server.stop();
    server.start();
    EXPECT_EQ(server.port(), port);
    EXPECT_EQ(send(pool, get(server.base_url() + "/")).status, 200);
    // The count runs on across the restart: one connection before it and one after.
    EXPECT_EQ(server.connections_accepted(), 2u);
}

TEST_F(HttpPoolTest, ServerConnectionClosingReplyIsNotReused) {
    HttpServer server([](Request) -> awaitable<Response> { co_return Response{200, {{"Connection", "close"}}, "bye"}; });
    server.start();
    HttpPool pool;
    EXPECT_EQ(send(pool, get(server.base_url() + "/")).body, "bye");
    EXPECT_EQ(send(pool, get(server.base_url() + "/")).body, "bye");
    EXPECT_EQ(server.connections_accepted(), 2u);
}

// The server drops chosen requests without a reply. A request that fails on a reused connection
// before any reply byte may be a stale connection, so a repeatable method goes once more on a
// fresh one; a POST must not, since the server may already have acted on it.
TEST_F(HttpPoolTest, DroppedConnectionRetriesOnlyRepeatableRequestsOnce) {
    struct Row {
        const char* name;
        const char* method;
        std::vector<int> drop_calls;  // 1-based handler calls that drop the connection
        bool second_succeeds;
        int handler_calls;
    };
    // Call 1 is the warm-up request. In the first row call 2 is dropped and the retry is call 3,
    // which succeeds; in the second row the retry is dropped as well and no call 4 follows; the
    // POST stops at call 2.
    const Row rows[] = {
        {"GET dropped once on a reused connection is retried", "GET", {2}, true, 3},
        {"GET dropped twice fails after one retry", "GET", {2, 3}, false, 3},
        {"POST dropped on a reused connection is not repeated", "POST", {2}, false, 2},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        int calls = 0;
        HttpServer server([&](Request) -> awaitable<Response> {
            ++calls;
            for (int d : row.drop_calls)
                if (d == calls) throw sandbox::DropConnection();
            co_return sandbox::empty_response(200);
        });
        server.start();
        HttpPool pool;
        HttpRequest req{row.method, server.base_url() + "/", {}, {}};
        // Leaves a connection in the pool, so that the next request runs on a reused one.
        EXPECT_EQ(send(pool, req).status, 200);
        if (row.second_succeeds) {
            EXPECT_EQ(send(pool, req).status, 200);
        } else {
            EXPECT_THROW(send(pool, req), net::TransportError);
        }
        EXPECT_EQ(calls, row.handler_calls);
    }
}

TEST_F(HttpPoolTest, DropOnAFreshConnectionIsATransportError) {
    // With no co_await or co_return this lambda is a plain function, so it throws when called and
    // not when the result is awaited; the server has to treat both as a drop.
    HttpServer server([](Request) -> awaitable<Response> { throw sandbox::DropConnection(); });
    server.start();
    HttpPool pool;
    try {
        send(pool, get(server.base_url() + "/"));
        ADD_FAILURE() << "no error";
    } catch (const net::TimeoutError& e) {
        // The first matching handler wins, so a time-out is caught here before the TransportError
        // handler could take it.
        ADD_FAILURE() << "not a time-out: " << e.what();
    } catch (const net::TransportError& e) {
        EXPECT_NE(std::string(e.what()).find("(127.0.0.1:" + std::to_string(server.port()) + ")"), std::string::npos)
            << e.what();
        // The server read the request before it dropped the connection.
        EXPECT_TRUE(e.request_sent());
    }
    // A failure on a fresh connection is not retried, not even for a GET.
    EXPECT_EQ(server.connections_accepted(), 1u);
}

TEST_F(HttpPoolTest, RefusedConnectionNamesTheAddress) {
    std::uint16_t port;
    {
        // Started only to obtain a port; leaving the block destroys the server, so nothing listens
        // there any more.
        HttpServer server([](Request) -> awaitable<Response> { co_return sandbox::empty_response(200); });
        server.start();
        port = server.port();
    }
    HttpPool pool;
    try {
        send(pool, get("http://127.0.0.1:" + std::to_string(port) + "/"));
        ADD_FAILURE() << "connected";
    } catch (const net::TransportError& e) {
        EXPECT_STREQ(e.what(), ("Connection refused (127.0.0.1:" + std::to_string(port) + ")").c_str());
        // The connection never came about, so the caller can tell that the server saw nothing.
        EXPECT_FALSE(e.request_sent());
    }
}

TEST_F(HttpPoolTest, SlowReplyRunsIntoTheRequestTimeOutOnTheVirtualClock) {
    HttpServer server([](Request) -> awaitable<Response> {
        co_await net::sleep(Duration(600.0));
        co_return sandbox::empty_response(200);
    });
    server.start();
    // The 2 s limit is the one that runs out here, as the expected message shows.
    HttpPool pool({}, net::HttpOptions{Duration(30.0), Duration(2.0)});
    auto start = net::Clock::now();
    try {
        send(pool, get(server.base_url() + "/slow"));
        ADD_FAILURE() << "no time-out";
    } catch (const net::TimeoutError& e) {
        EXPECT_EQ(std::string(e.what()), "Request timed out after 2.00s (127.0.0.1:" + std::to_string(server.port()) + ")");
        EXPECT_TRUE(e.request_sent());
    }
    auto waited = net::seconds_between(start, net::Clock::now());
    EXPECT_GE(waited, 1.9);
    // A limit of 2 real seconds would read as 100 virtual ones and miss this bound.
    EXPECT_LT(waited, 30.0);
}

TEST_F(HttpPoolTest, CancellingTheTaskAbortsTheRequestAndThePoolStaysUsable) {
    HttpServer server([](Request r) -> awaitable<Response> {
        if (r.path == "/slow") co_await net::sleep(Duration(600.0));
        co_return sandbox::empty_response(200);
    });
    server.start();
    HttpPool pool;
    auto base = server.base_url();
    // The closure with its references is a temporary that lives until net::run returns, which is
    // after the coroutine has ended.
    net::run([&]() -> awaitable<void> {
        auto task = net::Task<HttpResponse>::spawn(pool.send(get(base + "/slow")));
        // Gives the request time to get under way, so that the cancel hits one in flight.
        co_await net::sleep(Duration(1.0));
        EXPECT_FALSE(task.done());
        task.cancel();
        // True means the task ended within 5 s instead of after the handler's 600 s.
        EXPECT_TRUE(co_await task.wait_for(Duration(5.0)));
        EXPECT_TRUE(task.cancelled());
        auto res = co_await pool.send(get(base + "/fast"));
        EXPECT_EQ(res.status, 200);
    }());
}

TEST_F(HttpPoolTest, HandlerFailureBecomesA500WithItsText) {
    // Unlike DropConnection, an ordinary exception still produces a reply, so the client sees a
    // status and no TransportError.
    HttpServer server([](Request) -> awaitable<Response> { throw std::runtime_error("boom"); });
    server.start();
    HttpPool pool;
    auto res = send(pool, get(server.base_url() + "/"));
    EXPECT_EQ(res.status, 500);
    EXPECT_EQ(res.body, "boom");
}

TEST_F(HttpPoolTest, InputThatWouldSplitTheRequestIsRefusedBeforeSending) {
    HttpServer server([](Request) -> awaitable<Response> { co_return sandbox::empty_response(200); });
    server.start();
    HttpPool pool;
    auto base = server.base_url();
    HttpRequest header_value = get(base + "/");
    // Written out as it is, the line break would end this header and start a second one.
    header_value.headers.set("X-Audit-Log-Reason", "ok\r\nX-Injected: 1");
    HttpRequest header_name = get(base + "/");
    header_name.headers.set("X-A\nB", "v");
    HttpRequest url = get(base + "/a\r\nX-Injected: 1");
    for (const auto& req : {header_value, header_name, url}) {
        SCOPED_TRACE(req.url);
        EXPECT_THROW(send(pool, req), std::invalid_argument);
    }
    // The check comes before connecting: the server has not even accepted a connection.
    EXPECT_EQ(server.connections_accepted(), 0u);
}

}  // namespace
