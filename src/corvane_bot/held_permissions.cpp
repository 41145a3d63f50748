/*
 * Collects a member's permissions by walking the role list and joining the bits of each role that
 * applies. Input of an unexpected shape adds no bits instead of failing.
 */
#include "src/corvane_bot/held_permissions.hpp"

#include <algorithm>
#include <charconv>

namespace gravlin {

std::uint64_t permission_bits(const nlohmann::ordered_json& value) {
    if (value.is_number_unsigned()) return value.get<std::uint64_t>();
    // A negative number would turn into a huge unsigned value with many bits set, so it counts as
    // 0.
    if (value.is_number_integer()) return value.get<std::int64_t>() < 0 ? 0 : value.get<std::uint64_t>();
    if (!value.is_string()) return 0;
    const auto& text = value.get_ref<const std::string&>();
    std::uint64_t bits = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), bits);
    // The whole text must be one number that fits 64 bits: "8" gives 8, while "8x" gives 0.
    return ec == std::errc{} && end == text.data() + text.size() ? bits : 0;
}

std::uint64_t held_permissions(const nlohmann::ordered_json& roles, const std::string& community_id,
                               const nlohmann::ordered_json& member) {
    static const nlohmann::ordered_json NO_ROLES = nlohmann::ordered_json::array();
    const auto& member_roles =
        member.is_object() && member.contains("roles") && member["roles"].is_array() ? member["roles"] : NO_ROLES;
    std::uint64_t bits = 0;
    if (!roles.is_array()) return bits;
    for (const auto& role : roles) {
        if (!role.is_object() || !role.contains("id")) continue;
        const auto& id = role["id"];
        const bool everyone = id.is_string() && id.get_ref<const std::string&>() == community_id;
        // Ids are compared as JSON values, so a text id does not match a numeric one. A missing
        // "permissions" becomes null, which reads as 0.
        if (everyone || std::find(member_roles.begin(), member_roles.end(), id) != member_roles.end())
            bits |= permission_bits(role.value("permissions", nlohmann::ordered_json()));
    }
    return (bits & ADMINISTRATOR_PERMISSION) ? ~0ULL : bits;
}

}  // namespace gravlin
