#include "src/core/permission_plan.hpp"

namespace gravlin {

OverwritePlan plan_overwrites(const std::vector<discord::PermissionOverwrite>& overwrites, std::uint64_t server_id,
                              const std::optional<std::string>& target_everyone, const MigrationState& state) {
    OverwritePlan plan;
    for (const auto& o : overwrites) {
        if (o.type == discord::OverwriteType::MEMBER) {
            ++plan.members;
            continue;
        }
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

}  // namespace gravlin
