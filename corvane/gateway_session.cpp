/*
 * Turns each received payload into a GatewayAction for the socket layer and keeps the state that
 * decides the next step. HELLO resumes when a session id is held and identifies otherwise; READY
 * supplies that id and the resume URL, dispatch frames advance the sequence, and a non-resumable
 * invalid session wipes all three. on_payload and heartbeat_due share the acknowledged flag: an
 * ACK sets it, a due beat clears it.
 */
#include "corvane/gateway_session.hpp"

#include <utility>

#include "corvane/loggers.hpp"
#include "net/log.hpp"

namespace corvane {

namespace {

std::string or_none(const std::optional<std::string>& v) { return v ? *v : "None"; }
std::string or_none(const std::optional<std::int64_t>& v) { return v ? std::to_string(*v) : "None"; }
}  // namespace

const char* const GatewaySession::QUERY = "?v=1&encoding=json";

GatewaySession::GatewaySession(std::string token, Intents intents) : token_(std::move(token)), intents_(intents) {}

GatewayAction GatewaySession::on_payload(const GatewayPayload& payload) {
    // The sequence must follow arrival order, so it is taken before anything can throw.
    if (payload.op == static_cast<int>(GatewayOpcode::DISPATCH) && payload.s) sequence_ = payload.s;

    loggers::gateway().debug("Received: {}", payload.to_string());
    GatewayAction action;
    auto op = opcode_from_int(payload.op);
    // An unknown opcode yields an empty action, so the connection carries on.
    if (!op) return action;

    switch (*op) {
    case GatewayOpcode::HELLO: {
        // at() and get() throw when the interval is missing or not a number, before interval_
        // changes. The wire value is in milliseconds: 41250 becomes 41.25 seconds.
        double ms = payload.d.at("heartbeat_interval").get<double>();
        interval_ = net::Duration(ms / 1000.0);
        action.start_heartbeat = interval_;
        action.send = session_id_ ? resume() : identify();
        break;
    }
    case GatewayOpcode::HEARTBEAT_ACK:
        acknowledged_ = true;
        loggers::gateway().debug("Heartbeat ACK received");
        break;
    case GatewayOpcode::HEARTBEAT:
        // The server may ask for a beat at any time; this reply leaves the acknowledged flag
        // alone, so it does not affect the loop's missed-ACK check.
        action.send = heartbeat();
        break;
    case GatewayOpcode::DISPATCH:
        on_dispatch(payload, action);
        break;
    case GatewayOpcode::RECONNECT:
        loggers::gateway().info("Gateway requested reconnect");
        // Session id, sequence and resume URL are kept, so the HELLO of the next connection leads
        // to a resume.
        action.close_after = net::Duration(0.0);
        break;
    case GatewayOpcode::INVALID_SESSION: {
        // Anything but a literal true, null included, counts as not resumable.
        bool resumable = payload.d.is_boolean() && payload.d.get<bool>();
        loggers::gateway().warning("Invalid session (resumable={})", resumable ? "True" : "False");
        // The three go together: a session id left behind would make the next HELLO resume, and a
        // resume URL left behind would still steer target_url.
        if (!resumable) {
            session_id_.reset();
            sequence_.reset();
            resume_url_.reset();
        }
        action.close_after = resumable ? RESUMABLE_WAIT : FRESH_WAIT;
        break;
    }
    default:
        break;  // sent-only opcodes are ignored when received
    }
    return action;
}

// Stores what READY teaches, then marks the event for dispatch. READY and RESUMED are passed on
// like other events.
void GatewaySession::on_dispatch(const GatewayPayload& payload, GatewayAction& action) {
    std::string event = payload.t.value_or("");
    if (event == "READY") {
        const Json& d = payload.d;
        // Throws when the id is missing, so such a READY is not dispatched and the earlier id
        // stays.
        session_id_ = d.at("session_id").get<std::string>();
        auto url = d.find("resume_gateway_url");
        // A READY without a usable URL clears the old one, so that target_url falls back to the
        // socket URL.
        if (url != d.end() && url->is_string())
            resume_url_ = url->get<std::string>();
        else
            resume_url_.reset();
        std::string username = "?";
        if (auto user = d.find("user"); user != d.end() && user->is_object()) {
            if (auto name = user->find("username"); name != user->end() && name->is_string())
                username = name->get<std::string>();
        }
        loggers::gateway().info("READY: session={}, user={}", *session_id_, username);
    } else if (event == "RESUMED") {
        loggers::gateway().info("Successfully resumed session");
    }
    action.dispatch = true;
    action.event = std::move(event);
    action.data = payload.d;
}

// Allows one unanswered beat. The first wake-up sends and clears the flag; if an ACK arrives
// before the second, that one sends too, otherwise it returns MISSED_ACK. The connection check
// comes first, so a dropped socket is not reported as a missed ACK.
HeartbeatStep GatewaySession::heartbeat_due(bool connected) {
    if (!connected) {
        loggers::gateway().debug("WebSocket disconnected, stopping heartbeat loop");
        return HeartbeatStep::STOP;
    }
    if (!acknowledged_) {
        loggers::gateway().warning("Missed heartbeat ACK, closing connection to trigger reconnect");
        return HeartbeatStep::MISSED_ACK;
    }
    acknowledged_ = false;
    return HeartbeatStep::SEND;
}

// Codes without a table row, such as 1000 or 1006, give UNKNOWN_RECONNECT; 4004 is FATAL, 4009
// gives RECONNECT.
CloseVerdict GatewaySession::on_close(int code) {
    loggers::gateway().info("Gateway closed with code {}", code);
    auto known = close_code_from_int(code);
    if (!known) {
        loggers::gateway().warning("Unknown close code {}, attempting reconnect", code);
        return CloseVerdict::UNKNOWN_RECONNECT;
    }
    if (!is_reconnectable(*known)) {
        loggers::gateway().error("Fatal close code {} ({}), not reconnecting", code, close_code_name(*known));
        closed_ = true;
        return CloseVerdict::FATAL;
    }
    return CloseVerdict::RECONNECT;
}

std::string GatewaySession::target_url(const std::string& socket_url) const {
    // Only the resume URL gets the query added here; socket_url is returned unchanged, so the
    // caller must pass it with the query already in place.
    return resume_url_ ? *resume_url_ + QUERY : socket_url;
}

void GatewaySession::sent(const GatewayPayload& payload) const {
    if (payload.op == static_cast<int>(GatewayOpcode::IDENTIFY))
        loggers::gateway().info("Sent IDENTIFY");
    else if (payload.op == static_cast<int>(GatewayOpcode::RESUME))
        loggers::gateway().info("Sent RESUME (session={}, seq={})", or_none(session_id_), or_none(sequence_));
}

GatewayPayload GatewaySession::identify() const {
    Json props = Json::object();
    props["os"] = "linux";
    props["browser"] = "corvanekit";
    props["device"] = "corvanekit";
    Json d = Json::object();
    d["token"] = token_;
    d["intents"] = intents_.value();
    d["properties"] = std::move(props);
    return GatewayPayload{static_cast<int>(GatewayOpcode::IDENTIFY), std::move(d), std::nullopt, std::nullopt};
}

GatewayPayload GatewaySession::resume() const {
    Json d = Json::object();
    d["token"] = token_;
    // Missing values are sent as null instead of being left out, so both members are present in
    // each resume frame.
    d["session_id"] = session_id_ ? Json(*session_id_) : Json(nullptr);
    d["seq"] = sequence_ ? Json(*sequence_) : Json(nullptr);
    return GatewayPayload{static_cast<int>(GatewayOpcode::RESUME), std::move(d), std::nullopt, std::nullopt};
}

GatewayPayload GatewaySession::heartbeat() const {
    // Carries the last dispatch sequence seen, or null before the first one.
    Json d = sequence_ ? Json(*sequence_) : Json(nullptr);
    return GatewayPayload{static_cast<int>(GatewayOpcode::HEARTBEAT), std::move(d), std::nullopt, std::nullopt};
}

GatewayPayload GatewaySession::presence(const std::string& status, const std::optional<std::string>& activity_name,
                                        int activity_type) {
    Json activities = Json::array();
    // An absent or empty name gives an empty activities array, and activity_type is then ignored.
    if (activity_name && !activity_name->empty()) {
        Json a = Json::object();
        a["name"] = *activity_name;
        a["type"] = activity_type;
        activities.push_back(std::move(a));
    }
    Json d = Json::object();
    d["since"] = nullptr;
    d["activities"] = std::move(activities);
    d["status"] = status;
    d["afk"] = false;
    return GatewayPayload{static_cast<int>(GatewayOpcode::PRESENCE_UPDATE), std::move(d), std::nullopt, std::nullopt};
}


}  // namespace corvane
