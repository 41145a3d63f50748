/*
 * Accepts connections on the shared loop and runs one coroutine for each: an optional TLS
 * handshake, then a cycle of reading a request, calling the handler and writing its reply. An
 * upgrade on a registered path turns the connection into a WebSocket for the rest of its life. The
 * server object, the accept loop and the sessions share one reference-counted state, so a session
 * can finish after the server object is gone. Sessions register a closer in that state, and stop()
 * runs the closers before it has the tasks cancelled.
 */
#include "sandbox/http_server.hpp"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>
#include <boost/beast/websocket/rfc6455.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <boost/beast/websocket/stream.hpp>

#include <functional>
#include <map>

#include "net/log.hpp"
#include "sandbox/loggers.hpp"

namespace sandbox {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using TlsStream = beast::ssl_stream<beast::tcp_stream>;
using boost::system::error_code;

// Handshakes (TLS, WebSocket opening and closing) that hang longer than this give up.
constexpr net::Duration HANDSHAKE_LIMIT{30.0};

// Turns a span on net::Clock into the steady-clock span that Beast's timers take.
std::chrono::steady_clock::duration real(net::Duration d) {
    return std::chrono::duration_cast<std::chrono::steady_clock::duration>(net::Clock::to_real(d));
}


// Form decoding of a query: "+" is a blank there, unlike in a path.
net::QueryParams parse_query(std::string_view query) {
    net::QueryParams out;
    while (!query.empty()) {
        auto amp = query.find('&');
        auto pair = query.substr(0, amp);
        query = amp == std::string_view::npos ? std::string_view{} : query.substr(amp + 1);
        // Empty pairs are skipped and a missing "=" means an empty value: "a=1&&b+c" gives ("a",
        // "1") and ("b c", "").
        if (pair.empty()) continue;
        auto eq = pair.find('=');
        // The plus signs are replaced before percent-decoding; the other way round, a literal plus
        // sent as %2B would become a blank too.
        auto decode = [](std::string_view s) {
            std::string t(s);
            for (auto& c : t)
                if (c == '+') c = ' ';
            return net::percent_decode(t);
        };
        out.emplace_back(decode(pair.substr(0, eq)),
                         eq == std::string_view::npos ? std::string{} : decode(pair.substr(eq + 1)));
    }
    return out;
}

// Moves the body out of req but copies everything else, so serve() can still read the method,
// target, version and keep-alive wish of req afterwards.
Request to_request(http::request<http::string_body>& req) {
    Request r;
    r.method = std::string(req.method_string());
    r.target = std::string(req.target());
    auto q = r.target.find('?');
    r.path = r.target.substr(0, q);
    if (q != std::string::npos) r.query = parse_query(std::string_view(r.target).substr(q + 1));
    for (const auto& f : req) r.headers.add(std::string(f.name_string()), std::string(f.value()));
    r.body = std::move(req.body());
    return r;
}

bool cancelled_here(const asio::cancellation_state& cs) { return cs.cancelled() != asio::cancellation_type::none; }

template <class Stream>
class ServerWs final : public ServerWebSocket {
public:
    explicit ServerWs(Stream stream) : ws_(std::move(stream)) {
        websocket::stream_base::timeout t{};
        t.handshake_timeout = real(HANDSHAKE_LIMIT);
        // A quiet socket is left open for as long as both sides want it; only the handshakes have
        // a limit.
        t.idle_timeout = websocket::stream_base::none();
        t.keep_alive_pings = false;
        ws_.set_option(t);
        // Zero switches off Beast's limit on the size of a message.
        ws_.read_message_max(0);
    }

    // Has to succeed before anything else is of use: until open_ is set, receive() reports CLOSE
    // and the send calls throw.
    net::awaitable<bool> accept(const http::request<http::string_body>& req) {
        error_code ec;
        co_await ws_.async_accept(req, asio::redirect_error(asio::use_awaitable, ec));
        open_ = !ec;
        co_return open_;
    }

    // The first CLOSE or ERROR clears open_, so each later call returns CLOSE at once without
    // touching the stream.
    net::awaitable<net::WsMessage> receive() override {
        using Kind = net::WsMessage::Kind;
        if (!open_) co_return net::WsMessage{Kind::CLOSE, {}};
        beast::flat_buffer buffer;
        error_code ec;
        co_await ws_.async_read(buffer, asio::redirect_error(asio::use_awaitable, ec));
        if (!ec) co_return net::WsMessage{ws_.got_text() ? Kind::TEXT : Kind::BINARY, beast::buffers_to_string(buffer.data())};
        open_ = false;
        if (ec == websocket::error::closed) {
            auto code = static_cast<int>(ws_.reason().code);
            // A close frame without a status is reported as 1005, the code that stands for it.
            client_code_ = code == 0 ? 1005 : code;
            co_return net::WsMessage{Kind::CLOSE, std::string(ws_.reason().reason.data(), ws_.reason().reason.size())};
        }
        // The order of these checks matters. A cancelled coroutine must unwind by exception, a
        // read that ended because of our own close() or drop() counts as CLOSE, and only what is
        // left is reported as a transport failure.
        if (cancelled_here(co_await asio::this_coro::cancellation_state)) throw boost::system::system_error(ec);
        if (closing_) co_return net::WsMessage{Kind::CLOSE, {}};
        co_return net::WsMessage{Kind::ERROR, ec.message()};
    }

    net::awaitable<void> send_text(std::string text) override { return write(std::move(text), true); }
    net::awaitable<void> send_binary(std::string bytes) override { return write(std::move(bytes), false); }

    net::awaitable<void> close(int code, std::string reason) override {
        // Whatever is thrown on the way, by the lock or while building the reason, is swallowed to
        // keep the promise that close() does not throw; the socket counts as closed afterwards.
        try {
            auto hold = co_await write_lock_.scoped();
            if (!open_ || closing_) co_return;
            // Set before the coroutine suspends: a writer queued on the lock is then refused when
            // its turn comes, and a second close() returns without sending another frame.
            closing_ = true;
            error_code ec;
            websocket::close_reason cr(static_cast<websocket::close_code>(code), reason);
            co_await ws_.async_close(cr, asio::redirect_error(asio::use_awaitable, ec));
        } catch (...) {
        }
        open_ = false;
    }

    // Does not wait for the write lock. Closing the socket is what ends a read or write in
    // progress, and with closing_ set receive() does not report that end as an error.
    void drop() override {
        open_ = false;
        closing_ = true;
        error_code ec;
        beast::get_lowest_layer(ws_).socket().close(ec);
    }

    bool is_open() const noexcept override { return open_ && ws_.is_open(); }
    std::optional<int> client_close_code() const noexcept override { return client_code_; }

private:
    // Every frame goes out whole: writers queue on the lock instead of interleaving frames.
    net::awaitable<void> write(std::string data, bool text) {
        auto hold = co_await write_lock_.scoped();
        // Checked only once the lock is held, because the socket may have closed while this writer
        // was waiting.
        if (!open_ || closing_) throw net::TransportError("WebSocket is closed");
        ws_.text(text);
        error_code ec;
        co_await ws_.async_write(asio::buffer(data), asio::redirect_error(asio::use_awaitable, ec));
        if (ec) {
            // An aborted write, whether cancelled or cut off by drop(), keeps its error code
            // instead of becoming a TransportError.
            if (ec == asio::error::operation_aborted) throw boost::system::system_error(ec);
            throw net::TransportError("WebSocket write failed: " + ec.message());
        }
    }

    websocket::stream<Stream> ws_;
    net::Mutex write_lock_;
    bool open_ = false;
    bool closing_ = false;
    std::optional<int> client_code_;
};

}  // namespace

// Held by the server object and by the coroutines through a shared_ptr. sessions and closers use
// the same ids as keys, and next_id only grows, so a late erase cannot hit the entry of a newer
// session.
struct ServerState {
    Handler handler;
    ServerOptions options;
    std::map<std::string, WsHandler> ws_handlers;
    std::unique_ptr<asio::ssl::context> tls;
    std::optional<tcp::acceptor> acceptor;
    std::uint16_t port = 0;
    std::size_t accepted = 0;
    // Set by stop() before it closes anything; coroutines look at it after resuming, since their
    // operation may have completed without an error just before.
    bool stopped = false;
    net::Task<> accept_task;
    std::uint64_t next_id = 0;
    std::map<std::uint64_t, net::Task<>> sessions;
    // How stop() closes each session's socket, whichever object holds it at the moment.
    std::map<std::uint64_t, std::function<void()>> closers;
};

namespace {

using State = std::shared_ptr<ServerState>;

// Removes a session's entries when its coroutine ends, by any way.
struct SessionGuard {
    State st;
    std::uint64_t id;
    ~SessionGuard() {
        st->closers.erase(id);
        st->sessions.erase(id);
    }
};

template <class Stream>
net::awaitable<void> serve(State st, std::uint64_t id, Stream stream) {
    // The closer refers to this frame's stream; SessionGuard unregisters it before the frame dies.
    SessionGuard guard{st, id};
    // The TCP layer under any TLS: deadlines and closing work on it, while requests and replies go
    // through stream.
    auto& low = beast::get_lowest_layer(stream);
    st->closers[id] = [&low] {
        error_code ignored;
        low.socket().close(ignored);
    };
    // Kept across requests because one read may already take in the start of the next request.
    beast::flat_buffer buffer;
    for (;;) {
        // A parser handles a single message, so each request gets a new one.
        http::request_parser<http::string_body> parser;
        // Lifts Beast's default limit on a request body, so large uploads reach the handler.
        parser.body_limit(boost::none);
        parser.header_limit(64 * 1024);
        if (st->options.idle_timeout.count() > 0)
            low.expires_after(real(st->options.idle_timeout));
        else
            low.expires_never();
        error_code ec;
        co_await http::async_read(stream, buffer, parser, asio::redirect_error(asio::use_awaitable, ec));
        // A read the loop finished just before stop() still resumes here without an error; the
        // handler's owner may be gone by then, so a stopped server answers nothing more.
        if (ec || st->stopped) co_return;
        // The deadline set above covers reading the whole request, not just the wait for its first
        // byte. It is lifted here so that a slow handler does not make the write of the reply run
        // into it.
        low.expires_never();
        auto req = parser.release();

        if (websocket::is_upgrade(req)) {
            auto target = std::string(req.target());
            // Only the path picks the WebSocket handler. An upgrade on a path without one falls
            // through and is answered by the ordinary handler.
            auto it = st->ws_handlers.find(target.substr(0, target.find('?')));
            if (it != st->ws_handlers.end()) {
                auto handler = it->second;  // a copy: the table may change while the socket runs
                auto ws = std::make_shared<ServerWs<Stream>>(std::move(stream));
                // The stream has moved into ws, so the closer registered above must be replaced
                // before the next suspension. The new one holds a weak pointer, so the table does
                // not keep the socket alive.
                std::weak_ptr<ServerWs<Stream>> weak = ws;
                st->closers[id] = [weak] {
                    if (auto p = weak.lock()) p->drop();
                };
                if (!co_await ws->accept(req) || st->stopped) co_return;
                auto request = to_request(req);
                try {
                    co_await handler(ws, std::move(request));
                } catch (const std::exception& e) {
                    if (!net::is_cancellation(e)) loggers::http().warning("WebSocket handler failed: {}", e.what());
                }
                co_return;
            }
        }

        Response reply;
        bool drop = false;
        try {
            // The copy lives in this frame, so the captures of a coroutine lambda stay valid until
            // its reply is ready.
            auto handler = st->handler;
            reply = co_await handler(to_request(req));
        } catch (const DropConnection&) {
            drop = true;
        } catch (const std::exception& e) {
            // A cancelled session has to end here rather than answer with a 500.
            if (net::is_cancellation(e)) throw;
            loggers::http().warning("Handler failed on {} {}: {}", std::string(req.method_string()),
                             std::string(req.target()), e.what());
            reply = Response{500, {{"Content-Type", "text/plain"}}, e.what()};
        }
        if (drop) {
            // Closed at the TCP layer with nothing written, so the client sees the connection end
            // without a reply.
            low.socket().close(ec);
            co_return;
        }
        http::response<http::string_body> res;
        res.version(req.version());
        res.result(static_cast<unsigned>(reply.status));
        // insert() keeps repeated names as separate fields, where set() would leave only the last
        // one.
        for (const auto& [name, value] : reply.headers) res.insert(name, value);
        res.body() = std::move(reply.body);
        // A handler that asks for chunked transfer gets it; otherwise the length is sent.
        if (auto te = reply.headers.get("Transfer-Encoding"); te && net::iequals(*te, "chunked")) {
            res.erase(http::field::transfer_encoding);
            res.chunked(true);
        } else {
            res.prepare_payload();
        }
        // The connection stays open only if the client wants that and the handler did not send
        // "Connection: close".
        res.keep_alive(req.keep_alive() && !(reply.headers.get("Connection") &&
                                             net::iequals(*reply.headers.get("Connection"), "close")));
        co_await http::async_write(stream, res, asio::redirect_error(asio::use_awaitable, ec));
        if (ec || !res.keep_alive()) {
            low.socket().shutdown(tcp::socket::shutdown_send, ec);
            low.socket().close(ec);
            co_return;
        }
    }
}

// No closer is registered until serve() runs, so during the TLS handshake stop() reaches a session
// only by cancelling its task.
net::awaitable<void> session(State st, std::uint64_t id, tcp::socket socket) {
    beast::tcp_stream stream(std::move(socket));
    if (!st->tls) {
        co_await serve(st, id, std::move(stream));
        co_return;
    }
    TlsStream tls(std::move(stream), *st->tls);
    beast::get_lowest_layer(tls).expires_after(real(HANDSHAKE_LIMIT));
    error_code ec;
    co_await tls.async_handshake(asio::ssl::stream_base::server, asio::redirect_error(asio::use_awaitable, ec));
    // A client that refused our certificate ends here; that is its right, not our failure.
    if (ec) co_return;
    beast::get_lowest_layer(tls).expires_never();
    co_await serve(st, id, std::move(tls));
}

net::awaitable<void> accept_loop(State st) {
    for (;;) {
        error_code ec;
        auto socket = co_await st->acceptor->async_accept(asio::redirect_error(asio::use_awaitable, ec));
        // Must come before the error handling: stop() destroys the acceptor, so going round the
        // loop again after it would use a null optional.
        if (st->stopped || ec == asio::error::operation_aborted) co_return;
        if (ec) {
            // Out of descriptors and the like: back off a little rather than spin.
            loggers::http().warning("Accept failed: {}", ec.message());
            co_await net::sleep(net::Duration(0.05));
            continue;
        }
        ++st->accepted;
        // Sends small replies and frames at once instead of holding them back to be merged; if the
        // option cannot be set, the connection is served anyway.
        socket.set_option(tcp::no_delay(true), ec);
        auto id = st->next_id++;
        st->sessions[id] = net::Task<>::spawn(session(st, id, std::move(socket)));
    }
}

}  // namespace

struct HttpServer::Impl {
    // Shared with the accept loop and the sessions, which may outlive the server object.
    State st = std::make_shared<ServerState>();
};

HttpServer::HttpServer(Handler handler, ServerOptions options) : impl_(std::make_unique<Impl>()) {
    impl_->st->handler = std::move(handler);
    impl_->st->options = std::move(options);
}

HttpServer::~HttpServer() { stop(); }

void HttpServer::start() {
    auto& st = *impl_->st;
    // A second call while the server is listening does nothing.
    if (st.acceptor) return;
    // With only one of the two set, the server speaks plain HTTP.
    if (!st.options.tls_cert_pem.empty() && !st.options.tls_key_pem.empty()) {
        st.tls = std::make_unique<asio::ssl::context>(asio::ssl::context::tls_server);
        SSL_CTX_set_min_proto_version(st.tls->native_handle(), TLS1_2_VERSION);
        st.tls->use_certificate_chain(asio::buffer(st.options.tls_cert_pem));
        st.tls->use_private_key(asio::buffer(st.options.tls_key_pem), asio::ssl::context::pem);
    }
    // A restart after stop() listens on the port it had, so clients keep their URLs.
    tcp::endpoint endpoint(asio::ip::make_address(st.options.host), st.options.port ? st.options.port : st.port);
    st.acceptor.emplace(net::io());
    st.acceptor->open(endpoint.protocol());
    // Lets a restart bind the same port while old connections still linger in TIME_WAIT.
    st.acceptor->set_option(tcp::acceptor::reuse_address(true));
    st.acceptor->bind(endpoint);
    st.acceptor->listen();
    // For port 0 the system has chosen one by now; it is read back for the URLs and for a later
    // restart.
    st.port = st.acceptor->local_endpoint().port();
    // Cleared before the accept loop is spawned, since the loop ends as soon as it sees the flag
    // set.
    st.stopped = false;
    st.accept_task = net::Task<>::spawn(accept_loop(impl_->st));
}

// Without an acceptor there is nothing to stop, so the destructor can call this again after an
// explicit stop().
void HttpServer::stop() {
    auto& st = *impl_->st;
    if (!st.acceptor) return;
    st.stopped = true;
    error_code ec;
    st.acceptor->close(ec);
    st.acceptor.reset();
    // Copies: closing may end a session, which removes its own entries.
    auto closers = st.closers;
    for (auto& [id, close] : closers) close();
    // Cancel from inside the loop: called from outside (a destructor after net::run returned),
    // Asio defers the cancellation with a pointer into the spawned coroutine's state, which is
    // gone by then if the closed socket already ended that coroutine. Inside the loop the
    // cancellation is delivered at once or finds the task done.
    std::vector<net::Task<>> tasks{st.accept_task};
    // The posted function owns these copies, because it may run after the server object is gone.
    for (auto& [id, task] : st.sessions) tasks.push_back(task);
    asio::post(net::io(), [tasks = std::move(tasks)]() mutable {
        for (auto& t : tasks) t.cancel();
    });
}

// A second handler for the same path replaces the first; sockets already running keep the copy
// they took.
void HttpServer::on_websocket(std::string path, WsHandler handler) {
    impl_->st->ws_handlers[std::move(path)] = std::move(handler);
}

std::uint16_t HttpServer::port() const noexcept { return impl_->st->port; }

// Meaningful only after start(): before it the scheme is http even with a certificate set, and
// without a fixed port the port reads 0.
std::string HttpServer::base_url() const {
    return std::string(impl_->st->tls ? "https" : "http") + "://" + impl_->st->options.host + ":" +
           std::to_string(port());
}

std::string HttpServer::ws_base_url() const {
    return std::string(impl_->st->tls ? "wss" : "ws") + "://" + impl_->st->options.host + ":" + std::to_string(port());
}

// Counts TCP connections, not requests, so three requests over one kept-alive connection add 1.
// start() does not reset it.
std::size_t HttpServer::connections_accepted() const noexcept { return impl_->st->accepted; }

Response json_response(int status, const std::string& json_text) {
    return Response{status, {{"Content-Type", "application/json"}}, json_text};
}

Response empty_response(int status) { return Response{status, {}, {}}; }

}  // namespace sandbox
