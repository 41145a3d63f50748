/*
 * Works out the permission bits the bot holds in a guild and refuses a grant that goes beyond
 * them. Nothing is cached, so a role change counts on the next call.
 */
#include "sandbox/corvane/bot_permissions.hpp"

#include <algorithm>

namespace sandbox::corvane {

namespace {
std::uint64_t role_bits(const Json& role) {
    return std::stoull(role.value("permissions", std::string("0")));
}
}  // namespace

std::uint64_t bot_permissions(const Store& store, const GuildRecord& g) {
    const Json& bot_id = store.bot_user["id"];
    if (g.object.value("owner_id", Json()) == bot_id) return ~0ULL;
    // The front role is taken as @everyone, so g.roles must not be empty and must keep that role
    // first.
    std::uint64_t bits = role_bits(g.roles.front());
    for (const auto& m : g.members) {
        if (m["user"]["id"] != bot_id) continue;
        for (const auto& role : g.roles)
            if (std::find(m["roles"].begin(), m["roles"].end(), role["id"]) != m["roles"].end())
                bits |= role_bits(role);
    }
    return (bits & ADMINISTRATOR_BIT) ? ~0ULL : bits;
}

void require_grantable(const Store& store, const GuildRecord& g, const std::string& wanted) {
    // Wanted bits that are not held survive the mask: wanted 6 with held 2 leaves 4, hence the
    // 403.
    if ((std::stoull(wanted) & ~bot_permissions(store, g)) != 0)
        throw ApiError(403, "MISSING_PERMISSIONS", "Missing Permissions");
}

}  // namespace sandbox::corvane
