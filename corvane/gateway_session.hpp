#pragma once
// The gateway session's decisions without any I/O: which frame to send for a received one,
// when to (re)start the heartbeat, when to close the socket, what a close code means, and
// the state that survives reconnects (sequence, session id, resume URL). The Gateway drives
// it from its socket tasks; tests drive it directly. Loop thread only; holds the token.
#include <cstdint>
#include <optional>
#include <string>

#include "corvane/gateway_enums.hpp"
#include "corvane/gateway_payload.hpp"
#include "net/clock.hpp"

namespace corvane {

// What the socket layer must do after one received payload, in this order:
// restart the heartbeat, send a frame, close the socket (after a wait), dispatch an event.
struct GatewayAction {
    std::optional<net::Duration> start_heartbeat;  // the new interval
    std::optional<GatewayPayload> send;
    std::optional<net::Duration> close_after;      // zero: close at once
    bool dispatch = false;
    std::string event;                              // when dispatch: "t", or empty
    Json data;                                      // when dispatch: "d"
};

enum class HeartbeatStep { STOP, MISSED_ACK, SEND };
enum class CloseVerdict { RECONNECT, UNKNOWN_RECONNECT, FATAL };

class GatewaySession {
public:
    GatewaySession(std::string token, Intents intents);

    // Records what the payload says (sequence before anything else) and returns the steps.
    // Logs the fixed texts on "corvane.gateway". Throws when a HELLO or READY lacks a
    // required member; the sequence of a dispatch is stored even then.
    [[nodiscard]] GatewayAction on_payload(const GatewayPayload& payload);

    // A heartbeat loop was (re)started: the previous beat counts as acknowledged.
    void heartbeat_started() noexcept { acknowledged_ = true; }
    // One wake-up of the heartbeat loop. SEND clears the acknowledged flag; the caller then
    // sends heartbeat(). STOP and MISSED_ACK end the loop (MISSED_ACK: close with 4000).
    [[nodiscard]] HeartbeatStep heartbeat_due(bool connected);

    // Judges the close code a connection ended with; FATAL sets the closed flag.
    CloseVerdict on_close(int code);

    // Where the next connection goes: the resume URL from READY when known, else `socket_url`.
    [[nodiscard]] std::string target_url(const std::string& socket_url) const;

    // Logs what a sent identify or resume established; other frames log nothing here.
    void sent(const GatewayPayload& payload) const;

    [[nodiscard]] GatewayPayload identify() const;
    [[nodiscard]] GatewayPayload resume() const;
    [[nodiscard]] GatewayPayload heartbeat() const;
    [[nodiscard]] static GatewayPayload presence(const std::string& status,
                                                 const std::optional<std::string>& activity_name, int activity_type);

    [[nodiscard]] const std::optional<std::int64_t>& sequence() const noexcept { return sequence_; }
    [[nodiscard]] const std::optional<std::string>& session_id() const noexcept { return session_id_; }
    [[nodiscard]] const std::optional<std::string>& resume_url() const noexcept { return resume_url_; }
    [[nodiscard]] net::Duration heartbeat_interval() const noexcept { return interval_; }
    [[nodiscard]] bool acknowledged() const noexcept { return acknowledged_; }
    [[nodiscard]] bool closed() const noexcept { return closed_; }
    void set_closed(bool closed) noexcept { closed_ = closed; }
    [[nodiscard]] Intents intents() const noexcept { return intents_; }

    // "?v=1&encoding=json", appended to every socket URL.
    static const char* const QUERY;
    // How long an invalid session waits before the socket is closed.
    static constexpr net::Duration RESUMABLE_WAIT{1.0};
    static constexpr net::Duration FRESH_WAIT{6.0};

private:
    void on_dispatch(const GatewayPayload& payload, GatewayAction& action);

    std::string token_;
    Intents intents_;
    net::Duration interval_{0.0};
    std::optional<std::int64_t> sequence_;
    std::optional<std::string> session_id_;
    std::optional<std::string> resume_url_;
    bool acknowledged_ = true;
    bool closed_ = false;
};

}  // namespace corvane
