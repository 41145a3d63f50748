#pragma once
// A small HTTP/1.1 + WebSocket server on loopback for the stand-in services and for tests.
// It runs on net::io() (the same single-threaded loop as the clients under test), listens on
// 127.0.0.1 with an ephemeral port unless told otherwise, keeps connections alive, and counts
// accepted connections so tests can prove connection reuse. Loop thread only.
//
// It knows nothing of any API: a service plugs in one request handler and, optionally,
// WebSocket handlers by path. Faults are injected by the handler: throw DropConnection to
// close the socket without replying; co_await net::sleep() for a slow reply.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "net/async.hpp"
#include "net/headers.hpp"
#include "net/url.hpp"
#include "net/websocket.hpp"

namespace sandbox {

struct Request {
    std::string method;
    std::string target;       // as received: path and query
    std::string path;         // percent-decoding NOT applied
    net::QueryParams query;   // decoded pairs in order
    net::Headers headers;
    std::string body;
};

struct Response {
    int status = 200;
    net::Headers headers;
    std::string body;
};

// Thrown by a handler: the server closes the connection without sending a reply.
struct DropConnection : std::runtime_error {
    DropConnection() : std::runtime_error("connection dropped on purpose") {}
};

// The server side of one accepted WebSocket. Writes are serialised inside.
class ServerWebSocket {
public:
    virtual ~ServerWebSocket() = default;
    // Next TEXT/BINARY message; CLOSE when the client closed (client_close_code() then set);
    // ERROR when the transport failed.
    [[nodiscard]] virtual net::awaitable<net::WsMessage> receive() = 0;
    [[nodiscard]] virtual net::awaitable<void> send_text(std::string text) = 0;
    [[nodiscard]] virtual net::awaitable<void> send_binary(std::string bytes) = 0;
    // Sends a close frame with `code`; never throws.
    [[nodiscard]] virtual net::awaitable<void> close(int code, std::string reason = {}) = 0;
    // Drops the TCP connection without a close frame.
    virtual void drop() = 0;
    [[nodiscard]] virtual bool is_open() const noexcept = 0;
    [[nodiscard]] virtual std::optional<int> client_close_code() const noexcept = 0;
};

using Handler = std::function<net::awaitable<Response>(Request)>;
using WsHandler = std::function<net::awaitable<void>(std::shared_ptr<ServerWebSocket>, Request)>;

struct ServerOptions {
    std::string host = "127.0.0.1";
    std::uint16_t port = 0;          // 0: ephemeral
    std::string tls_cert_pem;        // both set: serve HTTPS / WSS with this certificate
    std::string tls_key_pem;
    // Above zero: a kept-alive connection idle this long (on net::Clock) is closed, as real
    // servers do; lets tests exercise a client meeting a connection the server let go.
    net::Duration idle_timeout{0.0};
};

class HttpServer {
public:
    explicit HttpServer(Handler handler, ServerOptions options = {});
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // Binds and starts accepting on the loop; returns at once. Throws when it cannot bind.
    // After stop(), start() listens again on the same port.
    void start();
    // Stops accepting and closes every open connection and WebSocket.
    void stop();

    // WebSocket upgrades on `path` go to `handler` (one coroutine per socket).
    void on_websocket(std::string path, WsHandler handler);

    [[nodiscard]] std::uint16_t port() const noexcept;
    // "http://127.0.0.1:PORT" (https when TLS is on).
    [[nodiscard]] std::string base_url() const;
    // "ws://127.0.0.1:PORT" (wss when TLS is on).
    [[nodiscard]] std::string ws_base_url() const;
    [[nodiscard]] std::size_t connections_accepted() const noexcept;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Helpers for handlers.
Response json_response(int status, const std::string& json_text);
Response empty_response(int status);

}  // namespace sandbox
