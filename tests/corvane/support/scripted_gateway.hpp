#pragma once
// Test stand-in for the gateway: a loopback HttpServer answering the REST look-up of the
// socket URL and running one scripted coroutine per accepted WebSocket. Lets gateway and
// client tests play exact frame sequences (hello, acks, close codes) over real sockets.
// Loop thread only; the object owns the server and must outlive the client under test.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "net/async.hpp"
#include "sandbox/http_server.hpp"

namespace corvane::testing {

using Json = nlohmann::ordered_json;

struct GatewayConn {
    std::shared_ptr<sandbox::ServerWebSocket> ws;
    sandbox::Request request;  // the upgrade request: path and query
    int index = 0;             // 0 for the first connection
    std::vector<Json> frames;  // everything received, heartbeats included

    // Next frame as JSON (text or binary); nullopt once the client closed or failed.
    [[nodiscard]] net::awaitable<std::optional<Json>> recv();
    // Next frame whose "op" is not a heartbeat (1); answers heartbeats with an ACK when `ack`.
    [[nodiscard]] net::awaitable<std::optional<Json>> recv_command(bool ack = true);
    [[nodiscard]] net::awaitable<void> send(Json frame);
    [[nodiscard]] net::awaitable<void> hello(int interval_ms);
    [[nodiscard]] net::awaitable<void> dispatch(std::string event, Json data, std::optional<long long> seq);
    // Keeps reading (acking heartbeats) until the client goes away.
    [[nodiscard]] net::awaitable<void> drain(bool ack = true);
};

class ScriptedGateway {
public:
    using Script = std::function<net::awaitable<void>(std::shared_ptr<GatewayConn>)>;
    using RestHook = std::function<std::optional<sandbox::Response>(const sandbox::Request&)>;

    explicit ScriptedGateway(Script script, RestHook rest = {});
    ~ScriptedGateway();

    // REST base to give the client: "http://127.0.0.1:PORT/v1".
    [[nodiscard]] std::string api_url() const;
    [[nodiscard]] std::string ws_url(const std::string& path) const;
    [[nodiscard]] int connections() const noexcept { return connections_; }
    [[nodiscard]] int lookups() const noexcept { return lookups_; }
    // Upgrade requests, in order.
    [[nodiscard]] const std::vector<sandbox::Request>& upgrades() const noexcept { return upgrades_; }

    // Answers the look-up with this status and error body instead (e.g. 401).
    void refuse_lookup(int status) { refuse_status_ = status; }
    // Hands out this socket URL instead of the scripted one.
    void set_lookup_url(std::string url) { lookup_url_ = std::move(url); }

    sandbox::HttpServer& server() { return *server_; }

private:
    std::unique_ptr<sandbox::HttpServer> server_;
    Script script_;
    RestHook rest_;
    int connections_ = 0;
    int lookups_ = 0;
    int refuse_status_ = 0;
    std::string lookup_url_;
    std::vector<sandbox::Request> upgrades_;
};

}  // namespace corvane::testing
