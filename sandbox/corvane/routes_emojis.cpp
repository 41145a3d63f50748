// Custom emojis and stickers of a community. Images arrive as data URIs.
#include "sandbox/corvane/routes.hpp"

#include <algorithm>

#include "sandbox/corvane/call.hpp"

namespace sandbox::corvane {

namespace {

// Works on bytes: in the default "C" locale only ASCII letters and digits pass, so an accented
// letter in UTF-8 is refused. The unsigned char parameter matters because std::isalnum is
// undefined for negative values.
bool emoji_name(const std::string& s) {
    return s.size() >= 2 && s.size() <= 32 &&
           std::all_of(s.begin(), s.end(), [](unsigned char ch) { return std::isalnum(ch) || ch == '_'; });
}

// A missing "roles" gives an empty array, but an explicit null is refused because it is not an
// array. Each id must belong to a role of this community; repeated ids are kept.
Json role_ids(Call& c, GuildRecord& g, const Json& body) {
    Json out = Json::array();
    if (!body.contains("roles")) return out;
    if (!body["roles"].is_array()) throw invalid_field("roles", "Must be an array of role ids.");
    for (const auto& r : body["roles"]) {
        // id_member reads a named member of an object, so each element is wrapped in one under the
        // name of the field it came from.
        const auto id = id_member(Json{{"roles", r}}, "roles").value_or("");
        find_by_id(g.roles, id, "role");
        out.push_back(id);
    }
    (void)c;
    return out;
}

// Sends the complete list, not the difference, so it has to be called after g.emojis has changed.
void announce_emojis(Call& c, GuildRecord& g) {
    c.store.emit("GUILD_EMOJIS_UPDATE", Json{{"guild_id", g.object["id"]}, {"emojis", g.emojis}}, g.id());
}

void announce_stickers(Call& c, GuildRecord& g) {
    c.store.emit("GUILD_STICKERS_UPDATE", Json{{"guild_id", g.object["id"]}, {"stickers", g.stickers}}, g.id());
}

}  // namespace

// Creating and deleting follow the same order for emojis and stickers: check, change the
// community's list, announce the whole list, reply. The lists live in the GuildRecord, and the
// size limits come from the options.
void add_emoji_routes(Router& r) {
    r.add("GET", "/guilds/{guild_id}/emojis", [](Call& c) { return reply(200, c.guild(c.param("guild_id")).emojis); });

    r.add("GET", "/guilds/{guild_id}/emojis/{emoji_id}", [](Call& c) {
        return reply(200, find_by_id(c.guild(c.param("guild_id")).emojis, c.param("emoji_id"), "emoji"));
    });

    r.add("POST", "/guilds/{guild_id}/emojis", [](Call& c) {
        GuildRecord& g = c.guild(c.param("guild_id"));
        const Json body = c.json_body();
        auto name = text_member(body, "name", 2, 32);
        if (!name || !emoji_name(*name)) throw invalid_field("name", "Must be 2 to 32 letters, digits or underscores.");
        if (!body.contains("image")) throw invalid_field("image", "This field is required.");
        const Json roles = role_ids(c, g, body);
        // Tested before image_member is given the store, so a full community is refused before its
        // image is handled. With a limit of 50, a community holding 49 accepts one more and a
        // community holding 50 does not.
        if (g.emojis.size() >= c.options.max_emojis)
            throw ApiError(400, "MAXIMUM_EMOJIS", "Maximum number of emojis reached (" +
                                                      std::to_string(c.options.max_emojis) + ")");
        // The hash is not part of the emoji object; it only decides "animated" below, through its
        // "a_" prefix.
        const Json hash = image_member(c.store, body["image"], "image", false);
        Json emoji{{"id", c.store.ids.next()},
                   {"name", *name},
                   {"roles", roles},
                   {"user", c.store.bot_user},
                   {"require_colons", true},
                   {"managed", false},
                   {"animated", hash.get<std::string>().starts_with("a_")},
                   {"available", true}};
        g.emojis.push_back(emoji);
        announce_emojis(c, g);
        return reply(201, emoji);
    });

    r.add("DELETE", "/guilds/{guild_id}/emojis/{emoji_id}", [](Call& c) {
        GuildRecord& g = c.guild(c.param("guild_id"));
        // Called for its error alone. Without it an unknown id would erase nothing and still be
        // announced and answered as a success.
        find_by_id(g.emojis, c.param("emoji_id"), "emoji");
        std::erase_if(g.emojis, [&](const Json& e) { return e["id"] == c.param("emoji_id"); });
        announce_emojis(c, g);
        return no_content();
    });

    r.add("GET", "/guilds/{guild_id}/stickers", [](Call& c) { return reply(200, c.guild(c.param("guild_id")).stickers); });

    r.add("GET", "/guilds/{guild_id}/stickers/{sticker_id}", [](Call& c) {
        return reply(200, find_by_id(c.guild(c.param("guild_id")).stickers, c.param("sticker_id"), "sticker"));
    });

    r.add("POST", "/guilds/{guild_id}/stickers", [](Call& c) {
        GuildRecord& g = c.guild(c.param("guild_id"));
        const Json body = c.json_body();
        // Only the length is limited here; the character rule of emoji_name does not apply to
        // stickers.
        auto name = text_member(body, "name", 2, 30);
        if (!name) throw invalid_field("name", "This field is required.");
        if (!body.contains("image")) throw invalid_field("image", "This field is required.");
        // Called only to check "roles": bad ids are refused, but the sticker object does not carry
        // the list.
        role_ids(c, g, body);
        if (g.stickers.size() >= c.options.max_stickers)
            throw ApiError(400, "MAXIMUM_STICKERS", "Maximum number of stickers reached (" +
                                                        std::to_string(c.options.max_stickers) + ")");
        const Json hash = image_member(c.store, body["image"], "image", false);
        // The hash from image_member is the key into the store's images, so this lookup has to
        // follow that call. A type of "image/gif" gives format 4 below and the others give 1.
        const std::string& mime = c.store.images[hash.get<std::string>()].mime;
        // Format types: 1 PNG, 4 GIF; a WebP or JPEG upload is stored as a still image.
        Json sticker{{"id", c.store.ids.next()},
                     {"name", *name},
                     {"description", body.value("description", std::string())},
                     {"tags", body.value("tags", std::string())},
                     {"type", 2},
                     {"format_type", mime == "image/gif" ? 4 : 1},
                     {"available", true},
                     {"guild_id", g.object["id"]},
                     {"user", c.store.bot_user}};
        // Stores a copy, which leaves `sticker` intact for the reply.
        g.stickers.push_back(sticker);
        announce_stickers(c, g);
        return reply(201, sticker);
    });

    r.add("DELETE", "/guilds/{guild_id}/stickers/{sticker_id}", [](Call& c) {
        GuildRecord& g = c.guild(c.param("guild_id"));
        // As with emojis, this call makes an unknown id an error before anything is erased or
        // announced.
        find_by_id(g.stickers, c.param("sticker_id"), "sticker");
        std::erase_if(g.stickers, [&](const Json& s) { return s["id"] == c.param("sticker_id"); });
        announce_stickers(c, g);
        return no_content();
    });
}

}  // namespace sandbox::corvane
