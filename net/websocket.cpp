/*
 * Runs a WebSocket over plain TCP or TLS behind one interface. connect checks its input, opens the
 * TCP stream, secures it for wss, performs the upgrade and only then hands out a WebSocket, whose
 * methods forward to the SocketImpl chosen. Writers and close() take turns on a lock, while
 * receive() runs beside them without it. The reader and close() coordinate through the open and
 * closing flags and the peer's close code.
 */
#include "net/websocket.hpp"

#include <boost/asio/redirect_error.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket/rfc6455.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <boost/beast/websocket/stream.hpp>

#include <stdexcept>

#include "net/detail/transport.hpp"

namespace net {

namespace {
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using boost::system::error_code;
using detail::TlsStream;
}  // namespace

namespace {

// The stream type (plain or TLS) is fixed at connect time; the socket behind the interface
// is one of two instantiations of SocketImpl below.
struct SocketBase {
    virtual ~SocketBase() = default;
    virtual awaitable<WsMessage> receive() = 0;
    virtual awaitable<void> write(std::string data, bool text) = 0;
    virtual awaitable<void> close(int code, std::string reason) = 0;
    virtual bool is_open() const noexcept = 0;
    // Set by receive() or close() when the peer's close frame is seen; stays empty if the
    // transport fails without one.
    std::optional<int> peer_code;
};

template <class Stream>
class SocketImpl final : public SocketBase {
public:
    // `ctx` (TLS only) must outlive the stream, hence it is a member declared before it.
    template <class... A>
    SocketImpl(std::unique_ptr<asio::ssl::context> ctx, A&&... args)
        : ctx_(std::move(ctx)), ws_(std::forward<A>(args)...) {}

    websocket::stream<Stream>& ws() { return ws_; }

    awaitable<WsMessage> receive() override {
        using Kind = WsMessage::Kind;
        // Once reading has ended, whether by CLOSE or ERROR, further calls return an empty CLOSE
        // at once.
        if (!open_) co_return WsMessage{Kind::CLOSE, {}};
        // A read delivers exactly one whole message and surplus bytes stay inside the stream, so a
        // fresh buffer per call loses nothing.
        beast::flat_buffer buffer;
        error_code ec;
        co_await ws_.async_read(buffer, asio::redirect_error(asio::use_awaitable, ec));
        if (!ec) co_return WsMessage{ws_.got_text() ? Kind::TEXT : Kind::BINARY, beast::buffers_to_string(buffer.data())};
        open_ = false;
        if (ec == websocket::error::closed) {
            auto code = static_cast<int>(ws_.reason().code);
            // A close frame without a status is reported as 1005, the code that stands for it.
            peer_code = code == 0 ? 1005 : code;
            co_return WsMessage{Kind::CLOSE, std::string(ws_.reason().reason.data(), ws_.reason().reason.size())};
        }
        // A failed read can mean that this coroutine was cancelled, that close() shut the socket,
        // or that the transport broke. The cancellation is tested first and thrown on; the other
        // two become CLOSE and ERROR.
        auto cs = co_await asio::this_coro::cancellation_state;
        if (cs.cancelled() != asio::cancellation_type::none) throw boost::system::system_error(ec);
        if (closing_) co_return WsMessage{Kind::CLOSE, {}};
        co_return WsMessage{Kind::ERROR, ec.message()};
    }

    // Every frame goes out whole: writers queue on the lock instead of interleaving frames.
    awaitable<void> write(std::string data, bool text) override {
        // Held until the write has finished, because Beast allows one write at a time. The data is
        // a by-value parameter, so it stays alive in the coroutine frame meanwhile.
        auto hold = co_await write_lock_.scoped();
        // Tested after the lock is gained, since close() may have run while this writer was
        // queued.
        if (!open_ || closing_) throw TransportError("WebSocket is closed");
        ws_.text(text);
        error_code ec;
        co_await ws_.async_write(asio::buffer(data), asio::redirect_error(asio::use_awaitable, ec));
        if (ec) {
            if (ec == asio::error::operation_aborted) throw boost::system::system_error(ec);
            throw TransportError("WebSocket write failed: " + ec.message());
        }
    }

    awaitable<void> close(int code, std::string reason) override {
        try {
            // Lets a write in progress finish first, so the close frame cannot land in the middle
            // of it.
            auto hold = co_await write_lock_.scoped();
            if (open_ && !closing_ && ws_.is_open()) {
                // Set before the wait below, so that a read failing during the closing handshake
                // is reported as CLOSE and not as ERROR.
                closing_ = true;
                error_code ec;
                websocket::close_reason cr(static_cast<websocket::close_code>(code), reason);
                co_await ws_.async_close(cr, asio::redirect_error(asio::use_awaitable, ec));
                // A code that receive() has already recorded is kept.
                if (ws_.reason().code != websocket::close_code::none && !peer_code)
                    peer_code = static_cast<int>(ws_.reason().code);
            }
        } catch (...) {
            // Closing is best effort by contract; the socket is shut below either way.
        }
        open_ = false;
        closing_ = true;
        error_code ignored;
        // Also wakes a pending read, which fails and, with closing_ set, returns CLOSE.
        beast::get_lowest_layer(ws_).socket().close(ignored);
    }

    bool is_open() const noexcept override { return open_ && ws_.is_open(); }

private:
    std::unique_ptr<asio::ssl::context> ctx_;
    websocket::stream<Stream> ws_;
    Mutex write_lock_;
    // Cleared when reading ends or close() finishes; from then on receive() no longer touches the
    // stream and writes throw.
    bool open_ = true;
    bool closing_ = false;
};

template <class Stream>
awaitable<void> handshake(SocketImpl<Stream>& s, const Url& url, Headers headers, Duration limit) {
    auto& ws = s.ws();
    // Beast calls this while it builds the upgrade request, so the headers are moved into the
    // lambda. set replaces a field of the same name: a name listed twice goes out once, with its
    // last value.
    auto decorate = [headers = std::move(headers)](websocket::request_type& req) {
        for (const auto& [name, value] : headers) req.set(name, value);
    };
    ws.set_option(websocket::stream_base::decorator(std::move(decorate)));
    ws.read_message_max(0);  // no limit: the caller decides what it accepts
    bool default_port = url.port == (url.secure() ? 443 : 80);
    std::string host = url.host.find(':') != std::string::npos ? "[" + url.host + "]" : url.host;
    if (!default_port) host += ":" + std::to_string(url.port);
    error_code ec;
    co_await ws.async_handshake(host, url.target, asio::redirect_error(asio::use_awaitable, ec));
    if (ec) detail::throw_transport(ec, url, "WebSocket handshake", limit);
    // The connect deadline is still armed on the TCP stream and would otherwise cut off a healthy
    // connection later.
    beast::get_lowest_layer(ws).expires_never();
    // From here Beast's own timer guards the closing handshake; an open socket may idle freely
    // (the gateway protocol has its own heartbeat).
    websocket::stream_base::timeout t{};
    t.handshake_timeout = detail::real_limit(limit);
    t.idle_timeout = websocket::stream_base::none();
    t.keep_alive_pings = false;
    ws.set_option(t);
}

void check_headers(const Headers& headers) {
    for (const auto& [name, value] : headers)
        if ((name + value).find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos)
            throw std::invalid_argument("Invalid character in HTTP header '" + name + "'");
}

}  // namespace

struct WebSocket::Impl {
    std::unique_ptr<SocketBase> socket;
};

WebSocket::WebSocket(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// Defined here because destroying impl_ needs the complete Impl.
WebSocket::~WebSocket() = default;

awaitable<std::unique_ptr<WebSocket>> WebSocket::connect(std::string url, Headers headers, HttpOptions options) {
    Url u = Url::parse(url);
    if (u.scheme != "ws" && u.scheme != "wss") throw std::invalid_argument("Not a WebSocket URL: '" + url + "'");
    check_headers(headers);
    auto limit = options.connect_timeout;
    auto tcp = co_await detail::open_tcp(u, limit);
    auto impl = std::make_unique<Impl>();
    if (u.secure()) {
        auto ctx = detail::make_client_tls_context();
        // Taken before the pointer is moved; the move changes the owner but not the context's
        // address.
        auto& ctx_ref = *ctx;
        auto s = std::make_unique<SocketImpl<TlsStream>>(std::move(ctx), std::move(tcp), ctx_ref);
        // TLS must be up first, as the upgrade request travels inside it. If a step throws, the
        // local owner is destroyed and the connection goes with it.
        co_await detail::tls_handshake(s->ws().next_layer(), u, limit);
        co_await handshake(*s, u, std::move(headers), limit);
        impl->socket = std::move(s);
    } else {
        auto s = std::make_unique<SocketImpl<beast::tcp_stream>>(nullptr, std::move(tcp));
        co_await handshake(*s, u, std::move(headers), limit);
        impl->socket = std::move(s);
    }
    // The constructor is private, so make_unique cannot call it.
    co_return std::unique_ptr<WebSocket>(new WebSocket(std::move(impl)));
}

// The returned awaitable works on the socket owned by this object, which must therefore stay alive
// until it completes.
awaitable<WsMessage> WebSocket::receive() { return impl_->socket->receive(); }
awaitable<void> WebSocket::send_text(std::string text) { return impl_->socket->write(std::move(text), true); }
awaitable<void> WebSocket::send_binary(std::string bytes) { return impl_->socket->write(std::move(bytes), false); }
awaitable<void> WebSocket::close(int code, std::string reason) { return impl_->socket->close(code, std::move(reason)); }
bool WebSocket::is_open() const noexcept { return impl_->socket->is_open(); }
std::optional<int> WebSocket::close_code() const noexcept { return impl_->socket->peer_code; }

}  // namespace net
