/*
 * Translates a channel's role overwrites to the target's role ids, keeping their order and their
 * allow and deny bits, and counts those it leaves out. target_everyone_role finds the id that
 * stands for @everyone in the target's role list.
 */
#include "src/core/permission_plan.hpp"

#include "src/json_text.hpp"

namespace gravlin {

OverwritePlan plan_overwrites(const std::vector<discord::PermissionOverwrite>& overwrites, std::uint64_t server_id,
                              const std::optional<std::string>& target_everyone, const MigrationState& state) {
    OverwritePlan plan;
    for (const auto& o : overwrites) {
        if (o.type == discord::OverwriteType::MEMBER) {
            ++plan.members;
            continue;
        }
        // On Discord the @everyone role has the server's own id, so it is matched here rather than
        // through the stored role mapping.
        std::optional<std::string> target =
            o.id == server_id ? target_everyone : state.get_corvane_role_id(SourceId(o.id));
        if (!target) {
            ++plan.unmapped_roles;
            continue;
        }
        plan.writes.push_back({OverwriteId(std::move(*target)), PermissionBits{.allow = o.allow, .deny = o.deny}});
    }
    return plan;
}

std::optional<std::string> target_everyone_role(const nlohmann::ordered_json& roles, const std::string& community_id) {
    if (!roles.is_array()) return std::nullopt;
    std::optional<std::string> by_name;
    for (const auto& role : roles) {
        if (!role.is_object() || !role.contains("id")) continue;
        const auto id = decimal_id(role["id"]);
        if (!id) continue;
        // An id equal to the community's wins wherever it stands in the list; the first role named
        // "@everyone" is only the fallback.
        if (*id == community_id) return id;
        if (!by_name && role.value("name", "") == "@everyone") by_name = id;
    }
    return by_name;
}

}  // namespace gravlin
