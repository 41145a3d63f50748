/*
 * Runs a loopback server with two duties: an HTTP handler answers the look-up of the socket URL,
 * and a WebSocket handler gives each accepted connection its own GatewayConn and runs the script
 * on it. Both handlers capture this and update its counters, so the object must stay in place
 * while the server runs. A script reads through recv or recv_command and answers through send,
 * which hello and dispatch build on.
 */
#include "corvane/support/scripted_gateway.hpp"

#include <utility>

namespace corvane::testing {

net::awaitable<std::optional<Json>> GatewayConn::recv() {
    // The local copy keeps the socket alive while the coroutine is suspended, even if ws is reset
    // meanwhile.
    auto w = ws;
    net::WsMessage m = co_await w->receive();
    if (m.kind != net::WsMessage::Kind::TEXT && m.kind != net::WsMessage::Kind::BINARY) co_return std::nullopt;
    frames.push_back(Json::parse(m.data));
    co_return frames.back();
}

net::awaitable<std::optional<Json>> GatewayConn::recv_command(bool ack) {
    for (;;) {
        auto f = co_await recv();
        if (!f) co_return f;
        // Op 1 is a heartbeat: it is answered with op 11 if ack is set, kept in frames by recv
        // either way, and not returned to the script.
        if ((*f)["op"] == 1) {
            if (ack) co_await send(Json::parse(R"({"op":11,"d":null})"));
            continue;
        }
        co_return f;
    }
}

net::awaitable<void> GatewayConn::send(Json frame) {
    auto w = ws;
    // The client may already have gone, in which case the frame is dropped without an error.
    if (w->is_open()) co_await w->send_text(frame.dump());
}

net::awaitable<void> GatewayConn::hello(int interval_ms) {
    Json frame = Json::parse(R"({"op":10,"d":{}})");
    frame["d"]["heartbeat_interval"] = interval_ms;
    co_await send(std::move(frame));
}

net::awaitable<void> GatewayConn::dispatch(std::string event, Json data, std::optional<long long> seq) {
    Json f = Json::object();
    f["op"] = 0;
    f["d"] = std::move(data);
    // Without a sequence number the frame has no "s" member at all, not a null.
    if (seq) f["s"] = *seq;
    f["t"] = std::move(event);
    co_await send(std::move(f));
}

net::awaitable<void> GatewayConn::drain(bool ack) {
    // Not `while (co_await ...)`: g++ 12 miscompiles a co_await in a loop condition.
    for (;;) {
        auto frame = co_await recv_command(ack);
        if (!frame) co_return;
    }
}

ScriptedGateway::ScriptedGateway(Script script, RestHook rest) : script_(std::move(script)), rest_(std::move(rest)) {
    auto handler = [this](sandbox::Request req) -> net::awaitable<sandbox::Response> {
        if (req.method == "GET" && req.path == "/v1/gateway/bot") {
            ++lookups_;
            if (refuse_status_)
                co_return sandbox::json_response(refuse_status_, R"({"code":"UNAUTHORIZED","message":"Invalid token"})");
            Json body{{"url", lookup_url_.empty() ? ws_url("/gateway") : lookup_url_}, {"shards", 1}};
            co_return sandbox::json_response(200, body.dump());
        }
        if (rest_) {
            // The hook comes second, so it cannot replace the look-up, and an empty result falls
            // through to the 404.
            if (auto r = rest_(req)) co_return *r;
        }
        co_return sandbox::json_response(404, R"({"code":"NOT_FOUND","message":"Unknown route"})");
    };
    server_ = std::make_unique<sandbox::HttpServer>(std::move(handler));
    auto ws_handler = [this](std::shared_ptr<sandbox::ServerWebSocket> ws, sandbox::Request req) -> net::awaitable<void> {
        auto conn = std::make_shared<GatewayConn>();
        conn->ws = std::move(ws);
        conn->request = req;
        conn->index = connections_++;
        upgrades_.push_back(std::move(req));
        co_await script_(conn);
    };
    server_->on_websocket("/gateway", ws_handler);
    server_->on_websocket("/resume", ws_handler);
    server_->start();
}

ScriptedGateway::~ScriptedGateway() { server_->stop(); }

std::string ScriptedGateway::api_url() const { return server_->base_url() + "/v1"; }

std::string ScriptedGateway::ws_url(const std::string& path) const { return server_->ws_base_url() + path; }

}  // namespace corvane::testing
