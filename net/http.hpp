#pragma once
// HTTP/1.1 client over plain TCP or TLS. An HttpPool keeps idle keep-alive connections per
// origin (scheme, host, port) and reuses them; it is owned by one client object and used on
// the loop thread only. Beast and Asio stay behind the pimpl: this header is cheap to include.
//
// TLS always verifies the peer's certificate chain and host name against the system store
// (SSL_CERT_FILE / SSL_CERT_DIR are honoured); there is no switch to turn that off.
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "net/async.hpp"
#include "net/headers.hpp"

namespace net {

// Largest reply body a request reads unless it sets its own cap. JSON replies of the services
// are a few hundred KiB at most (a page of 100 messages); 32 MiB is far past any honest one and
// still keeps a hostile or broken peer from filling memory with an endless body.
inline constexpr std::size_t DEFAULT_REPLY_LIMIT = 32u << 20;

struct HttpRequest {
    std::string method = "GET";
    std::string url;      // absolute: scheme://host[:port]/path?query
    Headers headers;      // sent after the pool's default headers, overriding same names
    std::string body;     // sent with Content-Length when non-empty or when the method has a body
    // Sent instead of `body` when set: every retry of a large upload reuses one buffer.
    std::shared_ptr<const std::string> shared_body = nullptr;
    // Reading stops as soon as the reply's body passes this many bytes (a Content-Length over it
    // fails before any is read) and the send fails with ReplyTooLarge.
    std::size_t reply_limit = DEFAULT_REPLY_LIMIT;
};

struct HttpResponse {
    int status = 0;
    Headers headers;
    std::string body;     // whole body, chunked transfer decoded
};

struct HttpOptions {
    Duration connect_timeout{30.0};   // TCP connect plus TLS handshake
    Duration request_timeout{300.0};  // one whole request: write, then read of the full reply
};

class HttpPool {
public:
    explicit HttpPool(Headers default_headers = {}, HttpOptions options = {});
    ~HttpPool();
    HttpPool(const HttpPool&) = delete;
    HttpPool& operator=(const HttpPool&) = delete;

    // Sends one request and reads the whole reply. Transport failures (refused, reset, TLS,
    // malformed reply) throw TransportError; an expired limit throws TimeoutError; a body over
    // the request's reply_limit throws ReplyTooLarge, which is no transport failure: sending
    // again would only bring the same body.
    // A kept-alive connection that the peer closed while idle is replaced before use; a request
    // that still meets one (closed as it was picked) is retried once on a fresh connection
    // when its method is repeatable (GET, HEAD, PUT, DELETE, OPTIONS): a POST or PATCH may
    // already have been acted upon, so it fails with TransportError instead. A failure once
    // the whole request was written says so through TransportError::request_sent().
    //
    // `on_headers`, when given, runs once the reply's status and headers have arrived and
    // before its body is read, so that a caller can act on them (free a rate-limit bucket)
    // while a long body is still coming. It runs at most once and must not throw; a body that
    // then fails to arrive still fails the send with TransportError.
    using HeadersReceived = std::function<void(int status, const Headers& headers)>;
    [[nodiscard]] awaitable<HttpResponse> send(HttpRequest request, HeadersReceived on_headers = {});

    // Drops every idle connection. The pool stays usable: the next send connects again.
    void close();
    [[nodiscard]] bool closed() const noexcept;

    [[nodiscard]] const Headers& default_headers() const noexcept;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace net
