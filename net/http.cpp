#include "net/http.hpp"

#include <poll.h>

#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/span_body.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>

#include <map>
#include <optional>
#include <stdexcept>
#include <vector>

#include "net/detail/transport.hpp"
#include "net/errors.hpp"
#include "net/text.hpp"

namespace net {

namespace {

namespace beast = boost::beast;
namespace http = beast::http;
using detail::TlsStream;

// One kept-alive connection to one origin; the read buffer may hold bytes across replies.
struct Conn {
    std::optional<beast::tcp_stream> plain;
    std::optional<TlsStream> tls;
    beast::flat_buffer buffer;
    std::uint64_t generation = 0;

    beast::tcp_stream& lowest() { return tls ? beast::get_lowest_layer(*tls) : *plain; }

    // An idle connection has nothing to read. Readable means the peer closed it (or sent
    // bytes nobody asked for): either way it cannot carry another request.
    bool looks_closed() {
        pollfd p{lowest().socket().native_handle(), POLLIN, 0};
        return ::poll(&p, 1, 0) != 0;
    }
};

struct State {
    Headers defaults;
    HttpOptions options;
    detail::ClientTls tls;
    std::map<std::string, std::vector<std::unique_ptr<Conn>>> idle;
    // close() bumps it; a connection of an older generation is not put back after its reply.
    std::uint64_t generation = 0;
    bool closed = false;
};

void check_header(const std::string& name, const std::string& value) {
    // CR or LF in a header would start a header line (or a whole request) the caller never meant.
    auto bad = [](const std::string& s) { return s.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos; };
    if (name.empty() || bad(name) || name.find(':') != std::string::npos || bad(value))
        throw std::invalid_argument("Invalid character in HTTP header '" + name + "'");
}

// The body is not copied: it points into `r`, which must outlive the returned request.
using OutgoingRequest = http::request<http::span_body<const char>>;

OutgoingRequest build_request(const State& st, const HttpRequest& r, const Url& url) {
    OutgoingRequest req;
    req.version(11);
    req.method_string(r.method);
    req.target(url.target);
    bool default_port = url.port == (url.secure() ? 443 : 80);
    std::string host = url.host.find(':') != std::string::npos ? "[" + url.host + "]" : url.host;
    req.set(http::field::host, default_port ? host : host + ":" + std::to_string(url.port));
    for (const auto& [name, value] : st.defaults) {
        if (r.headers.contains(name)) continue;
        check_header(name, value);
        req.insert(name, value);
    }
    for (const auto& [name, value] : r.headers) {
        check_header(name, value);
        req.insert(name, value);
    }
    const std::string& body = r.shared_body ? *r.shared_body : r.body;
    const auto& m = r.method;
    if (!body.empty() || m == "POST" || m == "PUT" || m == "PATCH") req.content_length(body.size());
    req.body() = {body.data(), body.size()};
    return req;
}

bool idempotent(std::string_view method) {
    return method == "GET" || method == "HEAD" || method == "PUT" || method == "DELETE" || method == "OPTIONS";
}

struct Outcome {
    boost::system::error_code ec;
    // The whole request went out: from here on the peer may have acted on it.
    bool request_sent = false;
    bool reply_started = false;
    bool keep_alive = false;
    HttpResponse response;
};

// `req` and `on_headers` live in the caller's frame, which awaits this one.
template <class Stream>
awaitable<Outcome> exchange(Stream& stream, Conn& conn, const OutgoingRequest& req, std::size_t reply_limit,
                            const HttpPool::HeadersReceived& on_headers) {
    Outcome out;
    co_await http::async_write(stream, req, asio::redirect_error(asio::use_awaitable, out.ec));
    if (out.ec) co_return out;
    out.request_sent = true;
    http::response_parser<http::string_body> parser;
    parser.body_limit(reply_limit);
    parser.header_limit(64 * 1024);
    if (req.method() == http::verb::head) parser.skip(true);
    co_await http::async_read_header(stream, conn.buffer, parser, asio::redirect_error(asio::use_awaitable, out.ec));
    out.reply_started = parser.got_some();
    if (out.ec) co_return out;
    out.response.status = static_cast<int>(parser.get().result_int());
    for (const auto& field : parser.get())
        out.response.headers.add(std::string(field.name_string()), std::string(field.value()));
    if (on_headers) on_headers(out.response.status, out.response.headers);
    if (!parser.is_done())
        co_await http::async_read(stream, conn.buffer, parser, asio::redirect_error(asio::use_awaitable, out.ec));
    if (out.ec) co_return out;
    auto res = parser.release();
    out.keep_alive = !res.need_eof();
    out.response.body = std::move(res.body());
    co_return out;
}

std::unique_ptr<Conn> take_idle(State& st, const std::string& origin) {
    auto it = st.idle.find(origin);
    if (it == st.idle.end()) return nullptr;
    auto& list = it->second;
    while (!list.empty()) {
        auto conn = std::move(list.back());
        list.pop_back();
        if (!conn->looks_closed()) return conn;
    }
    return nullptr;
}

awaitable<std::unique_ptr<Conn>> open(std::shared_ptr<State> st, Url url) {
    auto conn = std::make_unique<Conn>();
    conn->generation = st->generation;
    auto limit = st->options.connect_timeout;
    auto tcp = co_await detail::open_tcp(url, limit);
    if (url.secure()) {
        conn->tls.emplace(std::move(tcp), st->tls.context());
        co_await detail::tls_handshake(*conn->tls, url, limit);
    } else {
        conn->plain.emplace(std::move(tcp));
    }
    conn->lowest().expires_never();
    co_return conn;
}

awaitable<HttpResponse> send_on(std::shared_ptr<State> st, HttpRequest request, HttpPool::HeadersReceived on_headers) {
    Url url = Url::parse(request.url);
    if (url.scheme != "http" && url.scheme != "https")
        throw std::invalid_argument("Not an HTTP URL: '" + without_query(request.url) + "'");
    auto req = build_request(*st, request, url);
    auto origin = url.origin();
    st->closed = false;
    auto limit = st->options.request_timeout;
    for (int attempt = 0;; ++attempt) {
        // The retry after a stale connection always opens a fresh one.
        auto conn = attempt == 0 ? take_idle(*st, origin) : nullptr;
        bool reused = conn != nullptr;
        if (!conn) conn = co_await open(st, url);
        conn->lowest().expires_after(detail::real_limit(limit));
        Outcome out;
        if (conn->tls)
            out = co_await exchange(*conn->tls, *conn, req, request.reply_limit, on_headers);
        else
            out = co_await exchange(*conn->plain, *conn, req, request.reply_limit, on_headers);
        if (!out.ec) {
            conn->lowest().expires_never();
            if (out.keep_alive && conn->generation == st->generation) st->idle[origin].push_back(std::move(conn));
            co_return std::move(out.response);
        }
        if (out.ec == http::error::body_limit) {
            throw ReplyTooLarge("The reply to " + request.method + " " + without_query(request.url) + " is larger than the " +
                                size_text(request.reply_limit) + " limit");
        }
        // The peer may have closed a kept-alive connection just as we picked it. Only a request
        // that is safe to repeat goes again: a POST may already have been acted upon.
        bool stale = reused && !out.reply_started && out.ec != asio::error::operation_aborted &&
                     out.ec != beast::error::timeout && idempotent(request.method);
        if (stale && attempt == 0) continue;
        detail::throw_transport(out.ec, url, "Request", limit, out.request_sent);
    }
}

}  // namespace

struct HttpPool::Impl {
    std::shared_ptr<State> state = std::make_shared<State>();
};

HttpPool::HttpPool(Headers default_headers, HttpOptions options) : impl_(std::make_unique<Impl>()) {
    impl_->state->defaults = std::move(default_headers);
    impl_->state->options = options;
}

HttpPool::~HttpPool() = default;

awaitable<HttpResponse> HttpPool::send(HttpRequest request, HeadersReceived on_headers) {
    // The shared state keeps a request in flight valid even if the pool is destroyed meanwhile.
    return send_on(impl_->state, std::move(request), std::move(on_headers));
}

void HttpPool::close() {
    auto& st = *impl_->state;
    st.idle.clear();
    ++st.generation;
    st.closed = true;
}

bool HttpPool::closed() const noexcept { return impl_->state->closed; }

const Headers& HttpPool::default_headers() const noexcept { return impl_->state->defaults; }

}  // namespace net
