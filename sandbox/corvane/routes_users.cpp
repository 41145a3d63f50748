// Users, the bot's own account and the gateway address.
#include "sandbox/corvane/routes.hpp"

#include "sandbox/corvane/call.hpp"

namespace sandbox::corvane {

// Answers requests about the bot's account, other users and the gateway connection. The bot's
// account is held in several places: c.store.bot_user, its entry in c.store.users, and the user
// object inside its member record in each community. Reads use whichever copy suits the route, so
// the edit handler has to bring them into line. User lookups go through find(), which does not
// insert an entry for an unknown id.
void add_user_routes(Router& r, std::function<std::string()> gateway_url) {
    // The function is captured by value because the handler outlives this call, and it is called
    // for each request, so the reply carries the address as it is at that moment.
    r.add("GET", "/gateway/bot", [gateway_url](Call&) {
        return reply(200, Json{{"url", gateway_url()},
                               {"shards", 1},
                               {"session_start_limit", {{"total", 1000}, {"remaining", 1000}, {"reset_after", 0},
                                                        {"max_concurrency", 1}}}});
    });

    r.add("GET", "/users/@me", [](Call& c) {
        // A copy, so the defaults filled in below appear in the reply without being written to the
        // stored account.
        Json me = c.store.bot_user;
        if (!me.contains("bio")) me["bio"] = "";
        if (!me.contains("banner")) me["banner"] = nullptr;
        if (!me.contains("banner_color")) me["banner_color"] = nullptr;
        return reply(200, me);
    });

    r.add("GET", "/users/@me/guilds", [](Call& c) {
        Json out = Json::array();
        // Builds a short form of each community instead of sending the full object; "owner" is
        // worked out by comparing the owner's id with the bot's.
        for (auto* g : c.store.bot_guilds())
            out.push_back(Json{{"id", g->object["id"]},
                               {"name", g->object["name"]},
                               {"icon", g->object["icon"]},
                               {"owner", g->object["owner_id"] == c.store.bot_user["id"]},
                               {"permissions", "2147483647"}});
        return reply(200, out);
    });

    r.add("PATCH", "/users/@me", [](Call& c) {
        const Json body = c.json_body();
        Json& me = c.store.bot_user;
        if (auto name = text_member(body, "username", 2, 32)) me["username"] = *name;
        // The key's presence decides, not its value: an absent avatar keeps the current picture,
        // while a key that is present always goes through image_member.
        if (body.contains("avatar")) me["avatar"] = image_member(c.store, body["avatar"], "avatar", true);
        if (body.contains("banner")) me["banner"] = image_member(c.store, body["banner"], "banner", true);
        // Member lists and profile replies do not read bot_user, so the change is copied to the
        // users table and then to the bot's member record in each community. Without this they
        // would go on showing the old name and pictures.
        c.store.users[me["id"].get<std::string>()] = me;
        for (auto& g : c.store.guilds)
            for (auto& m : g->members)
                if (m["user"]["id"] == me["id"]) m["user"] = me;
        return reply(200, me);
    });

    r.add("GET", "/users/{user_id}", [](Call& c) {
        auto it = c.store.users.find(c.param("user_id"));
        if (it == c.store.users.end()) throw not_found("user");
        return reply(200, it->second);
    });

    r.add("GET", "/users/{user_id}/profile", [](Call& c) {
        auto it = c.store.users.find(c.param("user_id"));
        if (it == c.store.users.end()) throw not_found("user");
        // With guild_id the profile is given only if the user belongs to that community, otherwise
        // the reply is a not_found for the member. Without it no membership is needed.
        if (auto gid = c.query("guild_id")) {
            GuildRecord& g = c.guild(*gid);
            bool member = false;
            for (const auto& m : g.members) member = member || m["user"]["id"] == it->first;
            if (!member) throw not_found("member");
        }
        const Json& u = it->second;
        // Combines the stored user with fixed profile fields. A user without a bio gets an empty
        // string and one without a banner gets null, so these keys are present for each user.
        return reply(200, Json{{"user", u},
                               {"user_profile",
                                {{"bio", u.value("bio", std::string())},
                                 {"pronouns", ""},
                                 {"banner", u.value("banner", Json(nullptr))},
                                 {"banner_color", nullptr},
                                 {"accent_color", nullptr}}},
                               {"premium_type", 0},
                               {"premium_since", nullptr}});
    });
}

}  // namespace sandbox::corvane
