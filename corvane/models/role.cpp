/*
 * Builds Role values from JSON and carries out their edit and delete calls over REST. The public
 * actions are plain functions that hand copies of `_http` and the ids to coroutines taking them by
 * value, so a pending call does not depend on the Role it started from. The reply to an edit goes
 * back through from_data, giving a new Role that can act again.
 */
#include "corvane/models/role.hpp"

#include <stdexcept>

#include "corvane/http.hpp"
#include "corvane/models/json_fields.hpp"
#include "corvane/models/repr.hpp"

namespace corvane {
namespace {

net::awaitable<Role> edit_impl(std::shared_ptr<HTTPClient> http, std::optional<std::uint64_t> guild_id,
                               std::uint64_t role_id, Role::EditArgs args) {
    // A Role parsed without a client or community id can still be read; only its actions fail,
    // here, before any request is made.
    if (!http || !guild_id) throw std::runtime_error("Cannot edit role without HTTPClient and guild_id");
    std::optional<Snowflake> permissions;
    // Presence decides, not the value: permissions of 0 are passed on as a change, while absent
    // ones stay absent.
    if (args.permissions) permissions = *args.permissions;
    std::optional<long long> color;
    if (args.color) color = *args.color;
    Json reply = co_await http->modify_guild_role(*guild_id, role_id, std::move(args.name),
                                                  std::move(permissions), color, args.hoist,
                                                  args.mentionable);
    // Neither `http` nor `guild_id` was moved into the request, because the new Role needs both.
    co_return Role::from_data(reply, http, guild_id);
}

net::awaitable<void> delete_impl(std::shared_ptr<HTTPClient> http, std::optional<std::uint64_t> guild_id,
                                 std::uint64_t role_id) {
    if (!http || !guild_id)
        throw std::runtime_error("Cannot delete role without HTTPClient and guild_id");
    co_await http->delete_guild_role(*guild_id, role_id);
}

}  // namespace

Role Role::from_data(const nlohmann::ordered_json& data, std::shared_ptr<HTTPClient> http,
                     std::optional<std::uint64_t> guild_id) {
    using namespace detail;
    Role r;
    r.id = required_snowflake(data, "id");
    r.name = text_or(data, "name", "");
    r.color = integer_or(data, "color", 0);
    r.hoist = bool_or(data, "hoist", false);
    r.position = integer_or(data, "position", 0);
    // Missing or null leaves the member's initial 0; the text "1024" gives 1024.
    if (const auto it = data.find("permissions"); it != data.end() && !it->is_null())
        r.permissions = parse_snowflake(*it, "permissions");
    r.managed = bool_or(data, "managed", false);
    r.mentionable = bool_or(data, "mentionable", false);
    // An argument of 0 counts as not given: with "guild_id" 9 in the data, 0 yields 9 and 7 yields
    // 7.
    r.guild_id = (guild_id && *guild_id != 0) ? guild_id : optional_snowflake(data, "guild_id");
    r._http = http;
    return r;
}

net::awaitable<Role> Role::edit(EditArgs args) const {
    return edit_impl(_http, guild_id, id, std::move(args));
}

// The reason is left unnamed because it is not forwarded.
net::awaitable<void> Role::delete_(std::optional<std::string>) const {
    return delete_impl(_http, guild_id, id);
}

std::string Role::repr() const {
    return detail::ReprBuilder("Role")
        .field("id", id)
        .field("name", name)
        .field("color", color)
        .field("hoist", hoist)
        .field("position", position)
        .field("permissions", permissions)
        .field("managed", managed)
        .field("mentionable", mentionable)
        .field("guild_id", guild_id)
        .str();
}

std::ostream& operator<<(std::ostream& os, const Role& role) { return os << role.name; }

}  // namespace corvane
