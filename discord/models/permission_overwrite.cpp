/*
 * Reads one overwrite from JSON: the id is required, a type other than 1 reads as a role, and a
 * missing or null bit set becomes "0".
 */
#include "discord/models/permission_overwrite.hpp"

#include "discord/errors.hpp"
#include "discord/models/json_member.hpp"
#include "discord/models/snowflake.hpp"
#include "net/json_bounds.hpp"

namespace discord {

std::string permission_bits(const nlohmann::json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end() || it->is_null()) return "0";
    if (it->is_string()) return it->get<std::string>();
    if (it->is_number_unsigned()) return std::to_string(it->get<std::uint64_t>());
    // The parser stores non-negative integers as unsigned, so this line serves signed values built
    // in code; a negative one goes on to the throw.
    if (it->is_number_integer() && it->get<std::int64_t>() >= 0) return std::to_string(it->get<std::int64_t>());
    throw DiscordException(std::string("Invalid permission bits in \"") + key + "\": " + net::json_excerpt(*it));
}

PermissionOverwrite PermissionOverwrite::from_data(const nlohmann::json& data) {
    PermissionOverwrite o;
    o.id = parse_snowflake(data.at("id"));
    o.type = member_or(data, "type", 0) == 1 ? OverwriteType::MEMBER : OverwriteType::ROLE;
    o.allow = permission_bits(data, "allow");
    o.deny = permission_bits(data, "deny");
    return o;
}

}  // namespace discord
