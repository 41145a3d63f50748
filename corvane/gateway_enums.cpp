/*
 * Maps raw integers from the wire to the opcode and close-code enums, and the enums back to names
 * for logs. Two constant tables drive it: conversions look a number up there before casting, so a
 * value without a row never becomes an enumerator. The tables repeat the header's enums, so a new
 * enumerator needs a row here too.
 */
#include "corvane/gateway_enums.hpp"

#include <array>
#include <utility>

namespace corvane {

namespace {

// The array length is spelled out, so a new row must raise it: too many rows fail to compile, too
// few leave zeroed entries with empty names.
constexpr std::array<std::pair<int, std::string_view>, 11> OPCODES{{
    {0, "DISPATCH"},
    {1, "HEARTBEAT"},
    {2, "IDENTIFY"},
    {3, "PRESENCE_UPDATE"},
    {4, "VOICE_STATE_UPDATE"},
    {6, "RESUME"},
    {7, "RECONNECT"},
    {8, "REQUEST_GUILD_MEMBERS"},
    {9, "INVALID_SESSION"},
    {10, "HELLO"},
    {11, "HEARTBEAT_ACK"},
}};

struct CloseInfo {
    int code;
    std::string_view name;
    bool reconnect;
};

constexpr std::array<CloseInfo, 14> CLOSE_CODES{{
    {4000, "UNKNOWN_ERROR", true},
    {4001, "UNKNOWN_OPCODE", true},
    {4002, "DECODE_ERROR", true},
    {4003, "NOT_AUTHENTICATED", true},
    {4004, "AUTHENTICATION_FAILED", false},
    {4005, "ALREADY_AUTHENTICATED", true},
    {4007, "INVALID_SEQ", true},
    {4008, "RATE_LIMITED", true},
    {4009, "SESSION_TIMED_OUT", true},
    {4010, "INVALID_SHARD", false},
    {4011, "SHARDING_REQUIRED", false},
    {4012, "INVALID_API_VERSION", false},
    {4013, "INVALID_INTENTS", false},
    {4014, "DISALLOWED_INTENTS", false},
}};

// The result points into the constant table and stays valid for the whole run; null means the code
// has no row.
const CloseInfo* find_close(int code) noexcept {
    for (const auto& c : CLOSE_CODES)
        if (c.code == code) return &c;
    return nullptr;
}

}  // namespace

std::string_view opcode_name(int op) noexcept {
    for (const auto& [value, name] : OPCODES)
        if (value == op) return name;
    return {};
}

std::optional<GatewayOpcode> opcode_from_int(int op) noexcept {
    // An empty name is the not-found signal, so each row needs a non-empty one. 10 yields HELLO, 5
    // yields nullopt.
    if (opcode_name(op).empty()) return std::nullopt;
    return static_cast<GatewayOpcode>(op);
}

std::optional<GatewayCloseCode> close_code_from_int(int code) noexcept {
    if (!find_close(code)) return std::nullopt;
    return static_cast<GatewayCloseCode>(code);
}

std::string_view close_code_name(GatewayCloseCode code) noexcept {
    const auto* c = find_close(static_cast<int>(code));
    return c ? c->name : std::string_view{};
}

bool is_reconnectable(GatewayCloseCode code) noexcept {
    const auto* c = find_close(static_cast<int>(code));
    // A value cast without close_code_from_int may have no row and counts as reconnectable.
    return c ? c->reconnect : true;
}

std::string Intents::to_string() const { return "<Intents value=" + std::to_string(value_) + ">"; }

std::ostream& operator<<(std::ostream& os, GatewayOpcode op) {
    auto name = opcode_name(static_cast<int>(op));
    if (name.empty()) return os << static_cast<int>(op);
    return os << name;
}

std::ostream& operator<<(std::ostream& os, GatewayCloseCode code) {
    auto name = close_code_name(code);
    if (name.empty()) return os << static_cast<int>(code);
    return os << name;
}

std::ostream& operator<<(std::ostream& os, Intents intents) { return os << intents.to_string(); }

}  // namespace corvane
