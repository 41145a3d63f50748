#pragma once
// Internal to net/: opening the byte stream under an HTTP or WebSocket client connection
// (TCP connect, TLS handshake) and turning socket errors into TransportError texts.
// Pulls in Beast and OpenSSL, so only net/*.cpp include it. Loop thread only.
#include <boost/asio/ssl/context.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>

#include <memory>
#include <string_view>

#include "net/async.hpp"
#include "net/url.hpp"

namespace net::detail {

namespace beast = boost::beast;
using TlsStream = beast::ssl_stream<beast::tcp_stream>;

// TLS 1.2 or later, peer verification against the system store (no way to switch it off).
std::unique_ptr<asio::ssl::context> make_client_tls_context();

// A client TLS context built on first use, so that SSL_CERT_FILE set after the owner was made
// (tests do that) is still read when the system store is loaded.
class ClientTls {
public:
    asio::ssl::context& context();

private:
    std::unique_ptr<asio::ssl::context> ctx_;
};

// Resolves and connects; the stream's deadline is left running for the caller's next steps
// (TLS and protocol handshakes), so one limit covers the whole opening.
awaitable<beast::tcp_stream> open_tcp(Url url, Duration limit);

// SNI and host-name (or IP) verification for `url`, then the TLS handshake. The deadline
// started by open_tcp still applies.
awaitable<void> tls_handshake(TlsStream& stream, Url url, Duration limit);

// Throws the failure `ec` as a TransportError ("Connection refused (127.0.0.1:1234)"),
// a TimeoutError for an expired deadline ("Connect timed out after 30.00s (host:port)"), or
// rethrows a cancellation as it is so that is_cancellation() recognises it. `request_sent`
// becomes TransportError::request_sent().
[[noreturn]] void throw_transport(const boost::system::error_code& ec, const Url& url, std::string_view phase,
                                  Duration limit, bool request_sent = false);

// Real time to put on a Beast deadline for a limit measured on net::Clock.
std::chrono::steady_clock::duration real_limit(Duration limit);

}  // namespace net::detail
