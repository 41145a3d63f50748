// Communities: read, create, change, delete.
#include "sandbox/corvane/routes.hpp"

#include "sandbox/corvane/call.hpp"

namespace sandbox::corvane {

// Registers the handlers that create, read, change and delete a community. Create builds the
// object with the bot as owner and adds a first channel; the other three start from the
// GuildRecord that c.guild finds for the route's id. The writing handlers share c.store: they
// check the request, change the record, then emit an event under the community's id, so the event
// describes the new state.
void add_guild_routes(Router& r) {
    r.add("POST", "/guilds", [](Call& c) {
        const Json body = c.json_body();
        auto name = text_member(body, "name", 2, 100);
        if (!name) throw invalid_field("name", "This field is required.");
        Json object = Json::object();
        object["id"] = c.store.ids.next();
        object["name"] = *name;
        // An absent icon is stored as null, so the key exists either way; the GET
        // /users/@me/guilds handler reads it without a check.
        object["icon"] = body.contains("icon") ? image_member(c.store, body["icon"], "icon", false) : Json(nullptr);
        object["banner"] = nullptr;
        object["description"] = nullptr;
        object["owner_id"] = c.store.bot_user["id"];
        GuildRecord& g = c.store.add_guild(std::move(object), true);
        c.store.add_channel(Json{{"id", c.store.ids.next()}, {"type", 0}, {"guild_id", g.object["id"]},
                                 {"name", "general"}, {"position", 0}});
        // Emitted only after add_channel, so the new channel is already in the store when the
        // event's payload is built.
        c.store.emit("GUILD_CREATE", c.store.guild_create_json(g), g.id());
        return reply(201, c.store.guild_json(g));
    });

    r.add("GET", "/guilds/{guild_id}", [](Call& c) {
        return reply(200, c.store.guild_json(c.guild(c.param("guild_id"))));
    });

    r.add("PATCH", "/guilds/{guild_id}", [](Call& c) {
        GuildRecord& g = c.guild(c.param("guild_id"));
        const Json body = c.json_body();
        // Validate everything before changing anything: a 400 leaves the community as it was.
        auto name = text_member(body, "name", 2, 100);
        Json icon, banner;
        if (body.contains("icon")) icon = image_member(c.store, body["icon"], "icon", true);
        if (body.contains("banner")) banner = image_member(c.store, body["banner"], "banner", true);
        if (body.contains("description") && !body["description"].is_null() && !body["description"].is_string())
            throw invalid_field("description", "Must be a string.");
        if (name) g.object["name"] = *name;
        // The second contains test tells an absent key from an explicit null. Without it, a
        // request that only sets the name would overwrite the icon with the default null.
        if (body.contains("icon")) g.object["icon"] = icon;
        if (body.contains("banner")) g.object["banner"] = banner;
        if (body.contains("description")) g.object["description"] = body["description"];
        const Json out = c.store.guild_json(g);
        c.store.emit("GUILD_UPDATE", out, g.id());
        return reply(200, out);
    });

    r.add("DELETE", "/guilds/{guild_id}", [](Call& c) {
        GuildRecord& g = c.guild(c.param("guild_id"));
        if (g.object["owner_id"] != c.store.bot_user["id"])
            throw ApiError(403, "MISSING_PERMISSIONS", "Only the owner may delete a community");
        // A copy, because g refers to the record that remove_guild takes out of the store, and
        // both the event and its routing still need the id.
        const std::string id = g.id();
        c.store.remove_guild(id);
        c.store.emit("GUILD_DELETE", Json{{"id", id}, {"unavailable", false}}, id);
        return no_content();
    });
}

}  // namespace sandbox::corvane
