#pragma once
// Gateway intent bits. The client never opens a gateway, but it records the intents it was
// configured with so the caller's choice is explicit and can be checked. Plain value.
#include <cstdint>

namespace discord {

struct Intents {
    static constexpr std::uint64_t GUILDS = 1ULL << 0;
    static constexpr std::uint64_t GUILD_MEMBERS = 1ULL << 1;  // privileged
    static constexpr std::uint64_t GUILD_PRESENCES = 1ULL << 8;  // privileged
    static constexpr std::uint64_t MESSAGE_CONTENT = 1ULL << 15;  // privileged

    std::uint64_t value = 0;

    // Every intent Discord defines except the privileged ones (members, presences, content).
    static constexpr Intents default_intents() {
        constexpr std::uint64_t all = (1ULL << 0) | (1ULL << 1) | (1ULL << 2) | (1ULL << 3) | (1ULL << 4) |
                                      (1ULL << 5) | (1ULL << 6) | (1ULL << 7) | (1ULL << 8) | (1ULL << 9) |
                                      (1ULL << 10) | (1ULL << 11) | (1ULL << 12) | (1ULL << 13) | (1ULL << 14) |
                                      (1ULL << 15) | (1ULL << 16) | (1ULL << 20) | (1ULL << 21) | (1ULL << 24) |
                                      (1ULL << 25);
        return Intents{all & ~(GUILD_MEMBERS | GUILD_PRESENCES | MESSAGE_CONTENT)};
    }
    [[nodiscard]] constexpr bool has(std::uint64_t bits) const noexcept { return (value & bits) == bits; }
    [[nodiscard]] constexpr Intents with(std::uint64_t bits) const noexcept { return Intents{value | bits}; }
    friend constexpr bool operator==(Intents, Intents) = default;
};

}  // namespace discord
