/*
 * Opens the layers below a protocol: open_tcp resolves and connects, and tls_handshake then
 * secures a stream that the caller has wrapped around the result. Both collect Asio failures as
 * error codes and pass them to throw_transport, which picks the exception. The deadline armed in
 * open_tcp stays on the returned stream, so it also limits the handshakes that follow until the
 * caller resets it.
 */
#include "net/detail/transport.hpp"

#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/error.hpp>
#include <fmt/format.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

namespace net::detail {

namespace {
using tcp = asio::ip::tcp;

bool is_ip_literal(const std::string& host) {
    boost::system::error_code ec;
    asio::ip::make_address(host, ec);
    return !ec;
}
}  // namespace

std::chrono::steady_clock::duration real_limit(Duration limit) {
    auto real = Clock::to_real(limit);
    // A zero deadline would mean "already expired" to Beast; give it the smallest real tick.
    if (real <= std::chrono::nanoseconds::zero()) real = std::chrono::nanoseconds(1);
    return std::chrono::duration_cast<std::chrono::steady_clock::duration>(real);
}

std::unique_ptr<asio::ssl::context> make_client_tls_context() {
    auto ctx = std::make_unique<asio::ssl::context>(asio::ssl::context::tls_client);
    SSL_CTX_set_min_proto_version(ctx->native_handle(), TLS1_2_VERSION);
    // OpenSSL's default paths read SSL_CERT_FILE / SSL_CERT_DIR from the environment now.
    ctx->set_default_verify_paths();
    // This checks the certificate chain only; tls_handshake adds the check of the name.
    ctx->set_verify_mode(asio::ssl::verify_peer);
    return ctx;
}

asio::ssl::context& ClientTls::context() {
    // Built on the first call and then reused, so later changes to the environment have no effect
    // here.
    if (!ctx_) ctx_ = make_client_tls_context();
    return *ctx_;
}

[[noreturn]] void throw_transport(const boost::system::error_code& ec, const Url& url, std::string_view phase,
                                  Duration limit, bool request_sent) {
    // A cancellation keeps its own error type, so callers that handle TransportError do not
    // mistake it for a network failure.
    if (ec == asio::error::operation_aborted) throw boost::system::system_error(ec);
    if (ec == beast::error::timeout)
        throw TimeoutError(fmt::format("{} timed out after {:.2f}s ({}:{})", phase, limit.count(), url.host, url.port),
                           request_sent);
    throw TransportError(fmt::format("{} ({}:{})", ec.message(), url.host, url.port), request_sent);
}

awaitable<beast::tcp_stream> open_tcp(Url url, Duration limit) {
    auto ex = co_await asio::this_coro::executor;
    boost::system::error_code ec;
    tcp::resolver resolver(ex);
    auto endpoints = co_await resolver.async_resolve(url.host, std::to_string(url.port),
                                                     asio::redirect_error(asio::use_awaitable, ec));
    if (ec) throw_transport(ec, url, "Name lookup", limit);
    beast::tcp_stream stream(ex);
    stream.expires_after(real_limit(limit));
    // The resolved addresses are tried in turn under the one deadline set above.
    co_await stream.async_connect(endpoints, asio::redirect_error(asio::use_awaitable, ec));
    if (ec) throw_transport(ec, url, "Connect", limit);
    stream.socket().set_option(tcp::no_delay(true));
    co_return stream;
}

awaitable<void> tls_handshake(TlsStream& stream, Url url, Duration limit) {
    SSL* ssl = stream.native_handle();
    if (is_ip_literal(url.host)) {
        // Certificates name IP addresses in iPAddress entries; SNI carries host names only.
        X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), url.host.c_str());
    } else {
        SSL_set_tlsext_host_name(ssl, url.host.c_str());
        // Makes verification compare the certificate with the host. Without it, a valid
        // certificate for another name would be accepted.
        SSL_set1_host(ssl, url.host.c_str());
    }
    boost::system::error_code ec;
    co_await stream.async_handshake(asio::ssl::stream_base::client, asio::redirect_error(asio::use_awaitable, ec));
    if (ec) throw_transport(ec, url, "TLS handshake", limit);
}

}  // namespace net::detail
