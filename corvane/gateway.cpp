/*
 * Keeps a gateway WebSocket open and feeds its payloads to a dispatch callback. connect() loops
 * over run_connection, whose receive loop starts one task per payload; the task asks the
 * GatewaySession what to do, then starts the heartbeat, replies, closes or dispatches as told.
 * Impl holds the shared state, and its tasks own a reference to it, so they can outlast the
 * Gateway object. close() ends the loop through the session's closed flag; otherwise a lost
 * connection leads to a new attempt.
 */
#include "corvane/gateway.hpp"

#include <cstdint>
#include <map>
#include <random>
#include <utility>

#include "corvane/errors.hpp"
#include "corvane/http.hpp"
#include "corvane/loggers.hpp"
#include "net/log.hpp"
#include "net/websocket.hpp"

namespace corvane {

namespace {

double uniform_fraction() {
    static std::mt19937_64 engine{std::random_device{}()};
    return std::uniform_real_distribution<double>(0.0, 1.0)(engine);
}

}  // namespace

struct Gateway::Impl : std::enable_shared_from_this<Impl> {
    Impl(HTTPClient& h, std::string token, Intents intents, DispatchCallback d, GatewayOptions o)
        : http(h), session(std::move(token), intents), dispatch(std::move(d)), options(std::move(o)) {
        if (!options.first_beat_fraction) options.first_beat_fraction = uniform_fraction;
    }

    HTTPClient& http;
    GatewaySession session;
    DispatchCallback dispatch;
    GatewayOptions options;
    std::string socket_url;
    // Shared so that a task still sending on the previous socket keeps it alive.
    std::shared_ptr<net::WebSocket> socket;
    net::Task<void> heartbeat;
    std::map<std::uint64_t, net::Task<void>> payload_tasks;
    std::uint64_t next_task_id = 0;
    // Set by close(): cuts the reconnect back-off short.
    net::Event closed_event;

    bool connected() const noexcept { return socket && socket->is_open(); }

    void stop_heartbeat() {
        heartbeat.cancel();
        heartbeat = {};
    }

    // With no open socket the payload is dropped with a warning; nothing is queued and the caller
    // gets no error.
    net::awaitable<void> send(GatewayPayload payload) {
        auto sock = socket;
        if (!sock || !sock->is_open()) {
            loggers::gateway().warning("Tried to send on closed WebSocket");
            co_return;
        }
        loggers::gateway().debug("Sending: {}", payload.to_string());
        co_await sock->send_text(payload.encode());
        // Reached only if the send did not throw, so the session is not told of a payload that
        // failed to go out.
        session.sent(payload);
    }

    static net::awaitable<void> heartbeat_loop(std::shared_ptr<Impl> self, net::Duration interval) {
        // Only the first wait is scaled: with a 40 s interval and a fraction of 0.25 the first
        // beat is due after 10 s, the next ones 40 s apart.
        co_await net::sleep(interval * self->options.first_beat_fraction());
        for (;;) {
            switch (self->session.heartbeat_due(self->connected())) {
            case HeartbeatStep::STOP:
                co_return;
            case HeartbeatStep::MISSED_ACK: {
                // Only the socket is closed here; reconnecting is left to connect(), once the
                // receive loop has ended.
                auto sock = self->socket;
                if (sock && sock->is_open()) co_await sock->close(4000);
                co_return;
            }
            case HeartbeatStep::SEND:
                break;
            }
            co_await self->send(self->session.heartbeat());
            co_await net::sleep(interval);
        }
    }

    void start_heartbeat(net::Duration interval) {
        // The old loop must go first, or two would beat on one session.
        stop_heartbeat();
        session.heartbeat_started();
        heartbeat = net::Task<void>::spawn(heartbeat_loop(shared_from_this(), interval));
    }

    static net::awaitable<void> handle(std::shared_ptr<Impl> self, GatewayPayload payload) {
        // Runs before this task first suspends, so the stored sequence follows arrival order.
        GatewayAction action = self->session.on_payload(payload);
        if (action.start_heartbeat) self->start_heartbeat(*action.start_heartbeat);
        if (action.send) co_await self->send(std::move(*action.send));
        if (action.close_after) {
            // Close the socket this payload came in on, not one opened while we waited.
            auto sock = self->socket;
            if (action.close_after->count() > 0) co_await net::sleep(*action.close_after);
            if (sock && sock->is_open()) co_await sock->close(1000);
        }
        // Awaited in this payload's own task, so a callback that waits does not hold up the
        // receive loop.
        if (action.dispatch) co_await self->dispatch(std::move(action.event), std::move(action.data));
    }

    static net::awaitable<void> payload_task(std::shared_ptr<Impl> self, std::uint64_t id, GatewayPayload payload) {
        try {
            co_await handle(self, std::move(payload));
        } catch (const std::exception& e) {
            // The failure stops here, so one bad payload does not end the connection. Cancellation
            // is not logged as an error.
            if (!net::is_cancellation(e)) loggers::gateway().error("Error while handling gateway payload: {}", e.what());
        }
        self->payload_tasks.erase(id);
    }

    void spawn_payload(GatewayPayload payload) {
        auto id = next_task_id++;
        auto task = net::Task<void>::spawn(payload_task(shared_from_this(), id, std::move(payload)));
        // A task that finished inside spawn has already run its erase, with nothing to remove;
        // storing it now would leave an entry that is never taken out.
        if (!task.done()) payload_tasks.emplace(id, std::move(task));
    }

    // Payloads are decoded here and not in their own tasks, so an exception from decoding ends the
    // connection.
    net::awaitable<void> receive_loop(std::shared_ptr<net::WebSocket> sock) {
        if (!sock) throw GatewayNotConnected("WebSocket connection not established");
        for (;;) {
            net::WsMessage msg = co_await sock->receive();
            switch (msg.kind) {
            case net::WsMessage::Kind::TEXT:
            case net::WsMessage::Kind::BINARY:
                // Binary frames carry the same UTF-8 JSON: no compression is negotiated.
                spawn_payload(GatewayPayload::decode(msg.data));
                break;
            case net::WsMessage::Kind::CLOSE:
                loggers::gateway().info("WebSocket closing");
                co_return;
            case net::WsMessage::Kind::ERROR:
                loggers::gateway().error("WebSocket error: {}", msg.data);
                co_return;
            }
        }
    }

    net::awaitable<void> run_connection() {
        std::string url = session.target_url(socket_url);
        std::shared_ptr<net::WebSocket> sock = co_await net::WebSocket::connect(url);
        // close() may have run during the handshake, when this socket was not yet in the member
        // for it to close.
        if (session.closed()) {
            co_await sock->close(1000);
            co_return;
        }
        socket = sock;
        loggers::gateway().info("WebSocket connected");

        net::Contained<void> outcome;
        // Captures failure and cancellation alike, so that the heartbeat and socket are dealt with
        // below before the outcome is thrown on; co_await is not allowed in a catch handler.
        outcome = co_await net::contained(receive_loop(sock), net::Cancellation::CAPTURE);
        if (heartbeat.valid()) stop_heartbeat();
        if (sock->is_open()) co_await sock->close(1000);
        outcome.rethrow_if_failed();
        // Reached only when the receive loop ended without an exception.
        if (auto code = sock->close_code()) session.on_close(*code);
    }

    net::awaitable<void> connect() {
        // Cleared before the look-up, so a close() during it is not forgotten.
        session.set_closed(false);
        closed_event.clear();
        // Outside the retry loop: a failed look-up goes straight to the caller.
        Json info = co_await http.get_gateway_bot();
        socket_url = info.at("url").get<std::string>() + GatewaySession::QUERY;
        loggers::gateway().info("Connecting to gateway: {}", socket_url);

        while (!session.closed()) {
            net::Contained<void> outcome;
            outcome = co_await net::contained(run_connection());
            // A connection that ended without an error is followed by the next attempt at once,
            // with no back-off, unless close() was called.
            if (!outcome.failed()) continue;
            try {
                outcome.rethrow_if_failed();
            } catch (const net::TransportError& e) {
                loggers::gateway().warning("Gateway connection error: {}. Reconnecting in 5s...", e.what());
            } catch (const std::exception& e) {
                loggers::gateway().error("Unexpected gateway error: {}", e.what());
            }
            if (!session.closed()) (void)co_await closed_event.wait_for(options.reconnect_delay);
        }
    }

    net::awaitable<void> close() {
        // Set before the socket closes, so that connect() finds the flag when the receive loop
        // ends and does not reconnect. Payload tasks still running are not cancelled here.
        session.set_closed(true);
        closed_event.set();
        stop_heartbeat();
        auto sock = socket;
        if (sock && sock->is_open()) co_await sock->close(1000);
    }
};

Gateway::Gateway(HTTPClient& http_client, std::string token, Intents intents, DispatchCallback dispatch,
                 GatewayOptions options)
    : impl_(std::make_shared<Impl>(http_client, std::move(token), intents, std::move(dispatch), std::move(options))) {}

// The tasks hold Impl and Impl holds the tasks, so dropping impl_ alone would not stop them; they
// are cancelled by hand.
Gateway::~Gateway() {
    impl_->stop_heartbeat();
    for (auto& [id, task] : impl_->payload_tasks) task.cancel();
}

bool Gateway::is_connected() const noexcept { return impl_->connected(); }

net::awaitable<void> Gateway::connect() {
    // Keeps Impl alive until the call finishes, even if the Gateway is destroyed while it waits.
    auto impl = impl_;
    co_await impl->connect();
}

net::awaitable<void> Gateway::close() {
    auto impl = impl_;
    co_await impl->close();
}

net::awaitable<void> Gateway::update_presence(std::string status, std::optional<std::string> activity_name,
                                              int activity_type) {
    auto impl = impl_;
    co_await impl->send(GatewaySession::presence(status, activity_name, activity_type));
}

const GatewaySession& Gateway::session() const noexcept { return impl_->session; }

std::size_t Gateway::payload_tasks_in_flight() const noexcept { return impl_->payload_tasks.size(); }

}  // namespace corvane
