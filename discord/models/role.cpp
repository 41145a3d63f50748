/*
 * Reads a role from JSON, taking the server id from the caller because the default role is
 * recognised by comparing the two ids.
 */
#include "discord/models/role.hpp"

#include "discord/models/json_member.hpp"
#include "discord/models/permission_overwrite.hpp"
#include "discord/models/snowflake.hpp"

namespace discord {

Role Role::from_data(const nlohmann::json& data, std::uint64_t guild_id) {
    Role r;
    r.id = parse_snowflake(data.at("id"));
    r.name = member_or(data, "name", std::string{});
    r.color = member_or(data, "color", 0);
    r.hoist = member_or(data, "hoist", false);
    r.mentionable = member_or(data, "mentionable", false);
    r.position = member_or(data, "position", 0);
    r.is_default = r.id == guild_id;
    // Shares the overwrites' reader: a number becomes decimal text, and a negative one throws.
    r.permissions = permission_bits(data, "permissions");
    return r;
}

}  // namespace discord
