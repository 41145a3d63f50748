#pragma once
// The gateway's wire enumerations: opcodes, close codes with their reconnect verdicts, and
// the Intents bit set sent at identify. Plain values, usable from any thread.
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

namespace corvane {

// 5 is not assigned on the wire.
enum class GatewayOpcode : int {
    DISPATCH = 0,
    HEARTBEAT = 1,
    IDENTIFY = 2,
    PRESENCE_UPDATE = 3,
    VOICE_STATE_UPDATE = 4,
    RESUME = 6,
    RECONNECT = 7,
    REQUEST_GUILD_MEMBERS = 8,
    INVALID_SESSION = 9,
    HELLO = 10,
    HEARTBEAT_ACK = 11,
};

// The enumerator name ("HEARTBEAT_ACK"), or empty when `op` is not a known opcode.
std::string_view opcode_name(int op) noexcept;
std::optional<GatewayOpcode> opcode_from_int(int op) noexcept;

// 4006 is not assigned on the wire.
enum class GatewayCloseCode : int {
    UNKNOWN_ERROR = 4000,
    UNKNOWN_OPCODE = 4001,
    DECODE_ERROR = 4002,
    NOT_AUTHENTICATED = 4003,
    AUTHENTICATION_FAILED = 4004,
    ALREADY_AUTHENTICATED = 4005,
    INVALID_SEQ = 4007,
    RATE_LIMITED = 4008,
    SESSION_TIMED_OUT = 4009,
    INVALID_SHARD = 4010,
    SHARDING_REQUIRED = 4011,
    INVALID_API_VERSION = 4012,
    INVALID_INTENTS = 4013,
    DISALLOWED_INTENTS = 4014,
};

std::optional<GatewayCloseCode> close_code_from_int(int code) noexcept;
std::string_view close_code_name(GatewayCloseCode code) noexcept;
// False for the codes after which a new connection would be refused again the same way
// (bad token, bad shard, bad version, bad intents).
bool is_reconnectable(GatewayCloseCode code) noexcept;

// A set of intent flags; sent as one integer in the identify payload.
class Intents {
public:
    static constexpr std::uint32_t GUILDS = 1u << 0;
    static constexpr std::uint32_t GUILD_MEMBERS = 1u << 1;
    static constexpr std::uint32_t GUILD_MODERATION = 1u << 2;
    static constexpr std::uint32_t GUILD_EMOJIS_AND_STICKERS = 1u << 3;
    static constexpr std::uint32_t GUILD_INTEGRATIONS = 1u << 4;
    static constexpr std::uint32_t GUILD_WEBHOOKS = 1u << 5;
    static constexpr std::uint32_t GUILD_INVITES = 1u << 6;
    static constexpr std::uint32_t GUILD_VOICE_STATES = 1u << 7;
    static constexpr std::uint32_t GUILD_PRESENCES = 1u << 8;
    static constexpr std::uint32_t GUILD_MESSAGES = 1u << 9;
    static constexpr std::uint32_t GUILD_MESSAGE_REACTIONS = 1u << 10;
    static constexpr std::uint32_t GUILD_MESSAGE_TYPING = 1u << 11;
    static constexpr std::uint32_t DIRECT_MESSAGES = 1u << 12;
    static constexpr std::uint32_t DIRECT_MESSAGE_REACTIONS = 1u << 13;
    static constexpr std::uint32_t DIRECT_MESSAGE_TYPING = 1u << 14;
    static constexpr std::uint32_t MESSAGE_CONTENT = 1u << 15;

    constexpr Intents() = default;
    constexpr explicit Intents(std::uint32_t value) : value_(value) {}

    static constexpr Intents all() { return Intents(0xFFFFu); }
    // Everything except the privileged flags, which a service grants only on request.
    static constexpr Intents default_() { return Intents(0xFFFFu & ~(GUILD_MEMBERS | GUILD_PRESENCES | MESSAGE_CONTENT)); }
    static constexpr Intents none() { return Intents(0); }

    [[nodiscard]] constexpr std::uint32_t value() const noexcept { return value_; }
    [[nodiscard]] constexpr bool has(std::uint32_t flag) const noexcept { return (value_ & flag) == flag; }

    constexpr Intents operator|(Intents o) const { return Intents(value_ | o.value_); }
    constexpr Intents operator|(std::uint32_t flag) const { return Intents(value_ | flag); }
    constexpr Intents operator&(Intents o) const { return Intents(value_ & o.value_); }
    constexpr Intents operator~() const { return Intents(~value_ & 0xFFFFu); }
    constexpr Intents& operator|=(Intents o) { value_ |= o.value_; return *this; }
    constexpr Intents& operator|=(std::uint32_t flag) { value_ |= flag; return *this; }
    constexpr Intents& operator&=(Intents o) { value_ &= o.value_; return *this; }
    constexpr bool operator==(const Intents&) const = default;

    // "<Intents value=32509>"
    [[nodiscard]] std::string to_string() const;

private:
    std::uint32_t value_ = 0;
};

std::ostream& operator<<(std::ostream& os, GatewayOpcode op);
std::ostream& operator<<(std::ostream& os, GatewayCloseCode code);
std::ostream& operator<<(std::ostream& os, Intents intents);

}  // namespace corvane

template <>
struct std::hash<corvane::Intents> {
    std::size_t operator()(corvane::Intents i) const noexcept { return std::hash<std::uint32_t>{}(i.value()); }
};
