#pragma once
// What the bot may do in a community of the stand-in service: the permission bits it holds
// there, worked out as the service does before it lets the bot grant bits to a role.
// Internal to the service; loop thread only.
#include <cstdint>
#include <string>

#include "sandbox/corvane/store.hpp"

namespace sandbox::corvane {

inline constexpr std::uint64_t ADMINISTRATOR_BIT = 1ULL << 3;

// The owner holds every bit; otherwise @everyone's bits and those of the bot's roles, and
// every bit once one of them carries Administrator.
std::uint64_t bot_permissions(const Store& store, const GuildRecord& g);

// 403 with the service's missing-permissions body when `wanted` (decimal text) carries a bit
// the bot does not hold in `g`.
void require_grantable(const Store& store, const GuildRecord& g, const std::string& wanted);

}  // namespace sandbox::corvane
