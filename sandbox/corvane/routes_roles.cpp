// Roles of a community. The @everyone role (id = community id) and managed roles (a bot's
// own role) cannot be deleted, as on the real service; a role cannot be given a permission the
// bot does not hold itself.
#include "sandbox/corvane/routes.hpp"

#include "sandbox/corvane/bot_permissions.hpp"
#include "sandbox/corvane/call.hpp"

namespace sandbox::corvane {

namespace {

// Lists, creates, edits and deletes the roles of a community. Create and edit share one path:
// read_role() turns the body into a RoleChange without touching the store, require_grantable()
// checks requested permissions, apply() writes the fields that were sent, and announce() emits the
// result. An empty optional means that the field was not sent and must keep its value. Deletion
// also has to clear references to the role from members and channels.
struct RoleChange {
    std::optional<std::string> name, permissions;
    std::optional<long long> color;
    std::optional<bool> hoist, mentionable;
};

// Reads every field before anything is applied, so an error in the last one cannot leave a role
// half changed. Colours run from 0 to 0xFFFFFF, three bytes of 8 bits each.
RoleChange read_role(const Json& body) {
    RoleChange ch;
    ch.name = text_member(body, "name", 1, 100);
    ch.permissions = permissions_member(body, "permissions");
    ch.color = int_member(body, "color", 0, 0xFFFFFF);
    ch.hoist = bool_member(body, "hoist");
    ch.mentionable = bool_member(body, "mentionable");
    return ch;
}

void apply(Json& role, const RoleChange& ch) {
    if (ch.name) role["name"] = *ch.name;
    if (ch.permissions) role["permissions"] = *ch.permissions;
    if (ch.color) role["color"] = *ch.color;
    if (ch.hoist) role["hoist"] = *ch.hoist;
    if (ch.mentionable) role["mentionable"] = *ch.mentionable;
}

void announce(Call& c, GuildRecord& g, const char* event, const Json& role) {
    c.store.emit(event, Json{{"guild_id", g.object["id"]}, {"role", role}}, g.id());
}

}  // namespace

void add_role_routes(Router& r) {
    r.add("GET", "/guilds/{guild_id}/roles", [](Call& c) { return reply(200, c.guild(c.param("guild_id")).roles); });

    r.add("POST", "/guilds/{guild_id}/roles", [](Call& c) {
        GuildRecord& g = c.guild(c.param("guild_id"));
        const RoleChange ch = read_role(c.json_body());
        // The test comes before the insertion: with 249 roles the new one becomes the 250th, and
        // with 250 the request is refused.
        if (g.roles.size() >= 250) throw ApiError(400, "MAXIMUM_ROLES", "Maximum number of guild roles reached (250)");
        if (ch.permissions) require_grantable(c.store, g, *ch.permissions);
        // The size is taken before the push, so with three roles in the list the new one gets
        // position 3.
        Json role = role_defaults(Json{{"id", c.store.ids.next()}, {"position", g.roles.size()}});
        // Starts from the permissions of the first role in the list, which apply() then replaces
        // if the request names its own. The list must not be empty, as front() has no valid result
        // then.
        role["permissions"] = g.roles.front()["permissions"];
        apply(role, ch);
        g.roles.push_back(role);
        announce(c, g, "GUILD_ROLE_CREATE", role);
        return reply(200, role);
    });

    r.add("PATCH", "/guilds/{guild_id}/roles/{role_id}", [](Call& c) {
        GuildRecord& g = c.guild(c.param("guild_id"));
        Json& role = find_by_id(g.roles, c.param("role_id"), "role");
        const RoleChange ch = read_role(c.json_body());
        // The @everyone role shares its id with the community. Sending its present name is
        // accepted, so a client may return the whole role with only other fields changed.
        if (role["id"] == g.object["id"] && ch.name && *ch.name != "@everyone")
            throw invalid_field("name", "The @everyone role cannot be renamed.");
        if (ch.permissions) require_grantable(c.store, g, *ch.permissions);
        apply(role, ch);
        announce(c, g, "GUILD_ROLE_UPDATE", role);
        return reply(200, role);
    });

    r.add("DELETE", "/guilds/{guild_id}/roles/{role_id}", [](Call& c) {
        GuildRecord& g = c.guild(c.param("guild_id"));
        const std::string id = c.param("role_id");
        // A copy, so the managed flag is read from a value that does not depend on the list erased
        // from below.
        const Json role = find_by_id(g.roles, id, "role");
        if (id == g.id()) throw ApiError(400, "INVALID_ROLE", "The @everyone role cannot be deleted");
        if (role.value("managed", false)) throw ApiError(400, "INVALID_ROLE", "A managed role cannot be deleted");
        std::erase_if(g.roles, [&](const Json& x) { return x["id"] == id; });
        // Members store role ids, not roles, so the deleted id is filtered out of each member. [a,
        // b] becomes [a] when b is deleted. No member event is sent for this.
        for (auto& m : g.members) {
            Json kept = Json::array();
            for (auto& rid : m["roles"])
                if (rid != id) kept.push_back(rid);
            m["roles"] = std::move(kept);
        }
        // Channel overwrites name the role by id too. Left in place, they would point to a role
        // that no longer exists.
        for (auto* ch : c.store.channels_of(g.id())) {
            Json kept = Json::array();
            for (auto& o : ch->object["permission_overwrites"])
                if (o["id"] != id) kept.push_back(o);
            ch->object["permission_overwrites"] = std::move(kept);
        }
        c.store.emit("GUILD_ROLE_DELETE", Json{{"guild_id", g.object["id"]}, {"role_id", id}}, g.id());
        return no_content();
    });
}

}  // namespace sandbox::corvane
