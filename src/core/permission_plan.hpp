#pragma once
// Which of a source channel's permission overwrites can be written to its target copy, and to
// which target id: a pure decision over the state store, with no I/O. Both services share the
// permission bit layout, so the bits pass unchanged.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "discord/models/permission_overwrite.hpp"
#include "src/core/state.hpp"
#include "src/corvane_bot/permission_overwrite.hpp"

namespace gravlin {

struct OverwriteWrite {
    OverwriteId target_id;  // a target role id
    PermissionBits bits;
};

struct OverwritePlan {
    std::vector<OverwriteWrite> writes;
    int unmapped_roles = 0;  // role overwrites whose role is not copied (yet)
    int members = 0;         // member overwrites: members are not copied
};

// The source's everyone overwrite (its id is the server id) goes to `target_everyone`, and
// counts as unmapped when the target has none; other role overwrites go to their mapped role.
OverwritePlan plan_overwrites(const std::vector<discord::PermissionOverwrite>& overwrites, std::uint64_t server_id,
                              const std::optional<std::string>& target_everyone, const MigrationState& state);

// The target's @everyone role among its `roles` (the service's listing): the role whose id is
// the community's id, which every community has; by name only when none has that id.
std::optional<std::string> target_everyone_role(const nlohmann::ordered_json& roles, const std::string& community_id);

}  // namespace gravlin
