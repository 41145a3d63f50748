#pragma once
// The WebSocket gateway of the stand-in service: HELLO, IDENTIFY -> READY, HEARTBEAT ->
// HEARTBEAT_ACK, RESUME (replay after a sequence, then RESUMED) and the dispatch of REST
// changes to every identified session, plus faults for tests (close with a code, invalid
// session, reconnect request, no ACKs, no READY, dropped socket, binary frames).
// Loop thread only. The Service owns the hub; connection coroutines share its inner state,
// so a socket that outlives the hub finds it detached instead of dangling.
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sandbox/corvane/options.hpp"
#include "sandbox/corvane/store.hpp"
#include "sandbox/http_server.hpp"

namespace sandbox::corvane {

struct GatewayFaults {
    bool stop_acking = false;    // heartbeats get no HEARTBEAT_ACK
    bool never_ready = false;    // a good IDENTIFY gets no READY
    bool binary_frames = false;  // every frame goes out as a binary message
    // READY's "resume_gateway_url": the hub's own address unless set; "" leaves it out.
    std::optional<std::string> resume_url;
};

struct GatewayStats {
    std::size_t connections = 0;  // sockets accepted
    std::size_t identifies = 0;   // IDENTIFY frames received
    std::size_t resumes = 0;      // RESUME frames received
    std::size_t heartbeats = 0;   // HEARTBEAT frames received
};

class GatewayHub {
public:
    GatewayHub(Store& store, const Options& options, std::function<std::string()> gateway_url);
    ~GatewayHub();
    GatewayHub(const GatewayHub&) = delete;
    GatewayHub& operator=(const GatewayHub&) = delete;

    // The WebSocket handler: one coroutine per socket.
    [[nodiscard]] WsHandler handler();

    // Sends a dispatch to every identified session (kept for RESUME while disconnected).
    void dispatch(const std::string& event, const Json& data);

    GatewayFaults& faults();
    // Faults on every open socket, applied at once.
    void close_all(int code);
    void drop_all();
    void send_invalid_session(bool resumable);
    void send_reconnect();

    [[nodiscard]] const GatewayStats& stats() const;
    [[nodiscard]] std::size_t open_connections() const;
    // Every frame received from clients, parsed, in arrival order (frames that were not
    // JSON are kept as strings).
    [[nodiscard]] const std::vector<Json>& received() const;
    void clear_received();
    [[nodiscard]] std::vector<std::string> session_ids() const;

    // Shared with the connection coroutines; defined in gateway.cpp.
    struct State;

private:
    std::shared_ptr<State> state_;
};

}  // namespace sandbox::corvane
