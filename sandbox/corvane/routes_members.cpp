// Members of a community: read, page, roles, kick, ban, time-out, edit.
#include "sandbox/corvane/routes.hpp"

#include <algorithm>
#include <cstdlib>

#include "sandbox/corvane/call.hpp"

namespace sandbox::corvane {

namespace {

// Serves the member list of a community: paging, role assignment, kicks, bans and edits. Handlers
// find the GuildRecord first and then, where they need one member, go through member(), which
// returns a reference into g.members or throws not_found. Changes are made through that reference
// and published by announce(), while kick and ban share check_removable() and remove_member(). The
// reference is good only until g.members grows or shrinks, so code that erases must copy what it
// still needs.
Json& member(Call&, GuildRecord& g, const std::string& user_id) {
    for (auto& m : g.members)
        if (m["user"]["id"] == user_id) return m;
    throw not_found("member");
}

// Works on a copy of the member, so the guild_id that the event carries is not written into the
// stored record or into later replies.
void announce(Call& c, GuildRecord& g, const Json& m) {
    Json e = m;
    e["guild_id"] = g.object["id"];
    c.store.emit("GUILD_MEMBER_UPDATE", e, g.id());
}

// Copies the member before erasing it, since member() returns a reference into the vector being
// changed and the event still needs the user object. Throws not_found for a user who is not in the
// community, in which case nothing is erased or emitted.
void remove_member(Call& c, GuildRecord& g, const std::string& user_id) {
    Json gone = member(c, g, user_id);
    std::erase_if(g.members, [&](const Json& m) { return m["user"]["id"] == user_id; });
    c.store.emit("GUILD_MEMBER_REMOVE", Json{{"guild_id", g.object["id"]}, {"user", gone["user"]}}, g.id());
}

// The owner and the bot itself cannot be removed by the bot.
void check_removable(Call& c, GuildRecord& g, const std::string& user_id) {
    // Both refusals give the same 403. Callers run this before remove_member, so a refused request
    // leaves the list untouched.
    if (g.object["owner_id"] == user_id || c.store.bot_user["id"] == user_id)
        throw ApiError(403, "MISSING_PERMISSIONS", "Missing Permissions");
}

// Has three outcomes: nullopt when the key is absent, so the caller leaves the field alone; a JSON
// null, which the caller stores to clear it; or the string as sent.
std::optional<Json> timeout_member(const Json& body) {
    if (!body.contains("communication_disabled_until")) return std::nullopt;
    const auto& v = body["communication_disabled_until"];
    if (!v.is_null() && !v.is_string()) throw invalid_field("communication_disabled_until", "Must be an ISO 8601 time.");
    return v;
}

}  // namespace

void add_member_routes(Router& r) {
    r.add("GET", "/guilds/{guild_id}/members", [](Call& c) {
        GuildRecord& g = c.guild(c.param("guild_id"));
        long long limit = 100;
        if (auto l = c.query("limit")) {
            // Text that does not start with a number parses as 0, which the range check below
            // rejects like any other value outside 1 to 1000.
            limit = std::strtoll(l->c_str(), nullptr, 10);
            if (limit < 1 || limit > 1000) throw invalid_field("limit", "Must be between 1 and 1000.");
        }
        // Without the parameter this is 0, which lets every member with a positive id through, so
        // the first page needs no special case.
        const auto after = std::strtoull(c.query("after").value_or("0").c_str(), nullptr, 10);
        // Sorts pointers instead of the records, so the stored order stays as it is and members
        // are copied only when they make the page.
        std::vector<const Json*> sorted;
        for (const auto& m : g.members) sorted.push_back(&m);
        // Ids are strings, so they are compared as numbers: as text "9" would sort after "10" and
        // pages would skip or repeat members.
        auto id_of = [](const Json* m) { return std::strtoull(m->at("user").at("id").get<std::string>().c_str(), nullptr, 10); };
        std::sort(sorted.begin(), sorted.end(), [&](const Json* a, const Json* b) { return id_of(a) < id_of(b); });
        Json out = Json::array();
        for (const Json* m : sorted) {
            // The bound is exclusive, so a client passes the last id it received. With members 10,
            // 20, 30, 40 and 50, after=20 and limit=2 give 30 and 40, and after=40 then gives 50.
            if (id_of(m) <= after) continue;
            if (static_cast<long long>(out.size()) >= limit) break;
            out.push_back(*m);
        }
        return reply(200, out);
    });

    r.add("GET", "/guilds/{guild_id}/members/{user_id}", [](Call& c) {
        GuildRecord& g = c.guild(c.param("guild_id"));
        return reply(200, member(c, g, c.param("user_id")));
    });

    r.add("PUT", "/guilds/{guild_id}/members/{user_id}/roles/{role_id}", [](Call& c) {
        GuildRecord& g = c.guild(c.param("guild_id"));
        Json& m = member(c, g, c.param("user_id"));
        const auto role_id = c.param("role_id");
        // The returned reference is ignored; the call is here to reject a role id that the
        // community does not have.
        find_by_id(g.roles, role_id, "role");
        if (role_id == g.id()) throw invalid_field("role_id", "The @everyone role cannot be assigned.");
        // Repeating the request is harmless: a role the member already holds is not added twice
        // and sends no event, yet the reply is the same.
        if (std::find(m["roles"].begin(), m["roles"].end(), role_id) == m["roles"].end()) {
            m["roles"].push_back(role_id);
            announce(c, g, m);
        }
        return no_content();
    });

    r.add("DELETE", "/guilds/{guild_id}/members/{user_id}/roles/{role_id}", [](Call& c) {
        GuildRecord& g = c.guild(c.param("guild_id"));
        Json& m = member(c, g, c.param("user_id"));
        find_by_id(g.roles, c.param("role_id"), "role");
        Json kept = Json::array();
        for (auto& id : m["roles"])
            if (id != c.param("role_id")) kept.push_back(id);
        // A shorter list means that the role was there. Removing b from [a, b] leaves 1 against 2,
        // so the member is updated and announced; removing c leaves 2 against 2 and nothing is
        // sent.
        if (kept.size() != m["roles"].size()) {
            m["roles"] = std::move(kept);
            announce(c, g, m);
        }
        return no_content();
    });

    r.add("DELETE", "/guilds/{guild_id}/members/{user_id}", [](Call& c) {
        GuildRecord& g = c.guild(c.param("guild_id"));
        check_removable(c, g, c.param("user_id"));
        remove_member(c, g, c.param("user_id"));
        return no_content();
    });

    r.add("PUT", "/guilds/{guild_id}/bans/{user_id}", [](Call& c) {
        GuildRecord& g = c.guild(c.param("guild_id"));
        const auto user_id = c.param("user_id");
        // Checked first because c.store.users[user_id] below would insert an empty entry for an
        // unknown user.
        if (!c.store.users.count(user_id)) throw not_found("user");
        check_removable(c, g, user_id);
        const Json body = c.json_body();
        int_member(body, "delete_message_days", 0, 7);
        int_member(body, "delete_message_seconds", 0, 604800);
        // A user can be banned without being a member. The test is needed because remove_member
        // throws for a non-member, which would stop the ban. For a member, GUILD_MEMBER_REMOVE
        // goes out before GUILD_BAN_ADD.
        if (std::any_of(g.members.begin(), g.members.end(), [&](const Json& m) { return m["user"]["id"] == user_id; }))
            remove_member(c, g, user_id);
        // Keeps each id in the ban list once, though a repeated ban still emits its event.
        if (std::find(g.bans.begin(), g.bans.end(), user_id) == g.bans.end()) g.bans.push_back(user_id);
        c.store.emit("GUILD_BAN_ADD", Json{{"guild_id", g.object["id"]}, {"user", c.store.users[user_id]}}, g.id());
        return no_content();
    });

    r.add("DELETE", "/guilds/{guild_id}/bans/{user_id}", [](Call& c) {
        GuildRecord& g = c.guild(c.param("guild_id"));
        const auto user_id = c.param("user_id");
        // std::erase returns how many entries it removed, so one call both lifts the ban and
        // detects that there was none.
        if (std::erase(g.bans, user_id) == 0) throw not_found("ban");
        c.store.emit("GUILD_BAN_REMOVE", Json{{"guild_id", g.object["id"]}, {"user", c.store.users[user_id]}}, g.id());
        return no_content();
    });

    r.add("PATCH", "/guilds/{guild_id}/members/{user_id}", [](Call& c) {
        GuildRecord& g = c.guild(c.param("guild_id"));
        Json& m = member(c, g, c.param("user_id"));
        const Json body = c.json_body();
        // Fields are read into optionals first and written to m only after the last check, so a
        // rejected request changes nothing. An empty optional means the key was absent; one
        // holding a JSON null means the nickname is to be cleared.
        std::optional<Json> nick;
        if (body.contains("nick")) nick = body["nick"].is_null() ? Json(nullptr) : Json(*text_member(body, "nick", 0, 32));
        std::optional<Json> roles;
        if (body.contains("roles")) {
            if (!body["roles"].is_array()) throw invalid_field("roles", "Must be an array of role ids.");
            roles = Json::array();
            for (const auto& r : body["roles"]) {
                // Wraps the element in a one-key object so that id_member, which reads a named
                // key, can check an array item and report errors under "roles".
                const auto id = id_member(Json{{"roles", r}}, "roles").value_or("");
                find_by_id(g.roles, id, "role");
                roles->push_back(id);
            }
        }
        auto mute = bool_member(body, "mute");
        auto deaf = bool_member(body, "deaf");
        auto until = timeout_member(body);
        if (body.contains("channel_id") && !body["channel_id"].is_null()) {
            ChannelRecord* ch = c.store.find_channel(id_member(body, "channel_id").value_or(""));
            if (!ch || ch->guild_id() != g.id() || ch->object["type"] != 2)
                throw invalid_field("channel_id", "Not a voice channel of this community.");
        }
        if (nick) m["nick"] = *nick;
        // Replaces the whole list instead of merging: a member with [a, b] who is sent [b, c] ends
        // up with [b, c], and an empty array removes the lot.
        if (roles) m["roles"] = *roles;
        if (mute) m["mute"] = *mute;
        if (deaf) m["deaf"] = *deaf;
        if (until) m["communication_disabled_until"] = *until;
        announce(c, g, m);
        return reply(200, m);
    });
}

}  // namespace sandbox::corvane
