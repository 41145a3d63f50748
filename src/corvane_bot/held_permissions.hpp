#pragma once
// The permission bits the bot holds in the target community, from the service's own lists:
// what the service lets the bot grant to a role. Pure functions; any thread.
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

namespace gravlin {

inline constexpr std::uint64_t ADMINISTRATOR_PERMISSION = 1ULL << 3;

// @everyone's bits (the role whose id is the community's) joined with those of the roles the
// member record lists; every bit once one of them carries Administrator. A role whose bits do
// not read adds none.
std::uint64_t held_permissions(const nlohmann::ordered_json& roles, const std::string& community_id,
                               const nlohmann::ordered_json& member);

// A bit set as the services send it (decimal text or a number); 0 when it does not read.
std::uint64_t permission_bits(const nlohmann::ordered_json& value);

}  // namespace gravlin
