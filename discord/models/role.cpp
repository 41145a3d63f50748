#include "discord/models/role.hpp"

#include "discord/models/permission_overwrite.hpp"
#include "discord/models/snowflake.hpp"

namespace discord {

Role Role::from_data(const nlohmann::json& data, std::uint64_t guild_id) {
    Role r;
    r.id = parse_snowflake(data.at("id"));
    r.name = data.value("name", std::string{});
    r.color = data.value("color", 0);
    r.hoist = data.value("hoist", false);
    r.mentionable = data.value("mentionable", false);
    r.position = data.value("position", 0);
    r.is_default = r.id == guild_id;
    r.permissions = permission_bits(data, "permissions");
    return r;
}

}  // namespace discord
