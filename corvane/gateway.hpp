#pragma once
// Gateway: the bot's WebSocket session. connect() owns the whole connection loop (URL
// look-up over REST, hello, identify/resume, heartbeat, reconnects) and returns only once
// close() ran or a fatal close code arrived. Loop thread only. The gateway keeps a reference
// to the owner's HTTPClient and calls the owner's dispatch callback from its payload tasks:
// both must outlive every task the gateway started (the Client owns all three).
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "corvane/gateway_enums.hpp"
#include "corvane/gateway_payload.hpp"
#include "corvane/gateway_session.hpp"
#include "net/async.hpp"

namespace corvane {

class HTTPClient;

struct GatewayOptions {
    // Fraction of the interval before the first heartbeat; empty draws uniformly from [0, 1).
    std::function<double()> first_beat_fraction;
    // Fixed back-off after a failed connection; never grows.
    net::Duration reconnect_delay{5.0};
};

class Gateway {
public:
    // Takes the event name ("t", or empty) and the event data ("d").
    using DispatchCallback = std::function<net::awaitable<void>(std::string, Json)>;

    Gateway(HTTPClient& http_client, std::string token, Intents intents, DispatchCallback dispatch,
            GatewayOptions options = {});
    // Cancels the heartbeat and in-flight payload tasks; close() first for a clean shutdown.
    ~Gateway();
    Gateway(const Gateway&) = delete;
    Gateway& operator=(const Gateway&) = delete;

    [[nodiscard]] bool is_connected() const noexcept;

    // Runs the connection loop until closed. A failure of the REST look-up of the socket URL
    // (e.g. Unauthorized) propagates before any socket is opened.
    [[nodiscard]] net::awaitable<void> connect();
    // Stops the loop, the heartbeat and the socket (close code 1000). Payload tasks in flight
    // run to their end.
    [[nodiscard]] net::awaitable<void> close();

    [[nodiscard]] net::awaitable<void> update_presence(std::string status = "online",
                                                       std::optional<std::string> activity_name = std::nullopt,
                                                       int activity_type = 0);

    // Read-only view of the session state (sequence, session id, resume URL, interval).
    [[nodiscard]] const GatewaySession& session() const noexcept;
    // Payload tasks that have started and not finished yet.
    [[nodiscard]] std::size_t payload_tasks_in_flight() const noexcept;

private:
    struct Impl;
    std::shared_ptr<Impl> impl_;
};

}  // namespace corvane
