/*
 * Holds the community in memory and builds it from a Seed. The constructor sets up the bot before
 * load_guild runs, because a guild takes the bot as default owner and member, and load_guild adds
 * roles before the channels and members that refer to them. Seeding goes through the add_ methods,
 * which complete each record with defaults. Guilds and channels are held by pointer and keep their
 * address as the lists grow; webhooks and members are plain values, so do not keep a reference to
 * one across a change to its list.
 */
#include "sandbox/corvane/store.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <random>
#include <stdexcept>

namespace sandbox::corvane {

namespace {

// Brings ids and permission values to text, so 42 and "42" come out equal. The unsigned case comes
// first because a large unsigned value would not fit the signed conversion. Null, floats and
// booleans throw.
std::string id_text(const Json& v) {
    if (v.is_string()) return v.get<std::string>();
    if (v.is_number_unsigned()) return std::to_string(v.get<std::uint64_t>());
    if (v.is_number_integer()) return std::to_string(v.get<std::int64_t>());
    throw std::invalid_argument("seed: an id must be a decimal text or a number");
}

// Copies the id from the seed object, or makes a new one.
std::string seeded_id(const Json& obj, SnowflakeGenerator& ids) {
    if (obj.contains("id") && !obj["id"].is_null()) return id_text(obj["id"]);
    return ids.next();
}

// Tests for the key, not its value: a member given as null keeps its null.
void fill(Json& obj, const char* key, Json value) {
    if (!obj.contains(key)) obj[key] = std::move(value);
}

}  // namespace

Json channel_defaults(Json c) {
    fill(c, "type", 0);
    fill(c, "name", "channel");
    fill(c, "position", 0);
    fill(c, "topic", nullptr);
    fill(c, "nsfw", false);
    fill(c, "parent_id", nullptr);
    fill(c, "permission_overwrites", Json::array());
    return c;
}

Json role_defaults(Json r) {
    fill(r, "name", "new role");
    fill(r, "color", 0);
    fill(r, "hoist", false);
    fill(r, "position", 0);
    fill(r, "permissions", "0");
    // Permissions are kept as text, so a number such as 8 becomes "8".
    if (r["permissions"].is_number()) r["permissions"] = id_text(r["permissions"]);
    fill(r, "managed", false);
    fill(r, "mentionable", false);
    return r;
}

Json user_defaults(Json u) {
    fill(u, "discriminator", "0");
    fill(u, "global_name", nullptr);
    fill(u, "avatar", nullptr);
    fill(u, "bot", false);
    fill(u, "flags", 0);
    return u;
}

Store::Store(const Seed& seed) {
    const Json& d = seed.data;
    bot_token = seed.bot_token();
    Json bot = d["bot"].value("user", Json::object());
    bot["id"] = seeded_id(bot, ids);
    fill(bot, "username", "sandbox-bot");
    // Set outright and not through fill, so a seed that says false is overruled.
    bot["bot"] = true;
    bot_user = user_defaults(std::move(bot));
    users[bot_user["id"].get<std::string>()] = bot_user;
    for (const auto& u : d.value("users", Json::array())) {
        Json user = u;
        user["id"] = seeded_id(u, ids);
        fill(user, "username", "user");
        users[user["id"].get<std::string>()] = user_defaults(std::move(user));
    }
    for (const auto& g : d.value("guilds", Json::array())) load_guild(g);
}

void Store::load_guild(const Json& sg) {
    Json object = Json::object();
    object["id"] = seeded_id(sg, ids);
    object["name"] = sg.value("name", std::string("Community"));
    object["icon"] = sg.value("icon", Json(nullptr));
    object["banner"] = sg.value("banner", Json(nullptr));
    object["description"] = sg.value("description", Json(nullptr));
    object["owner_id"] = sg.contains("owner_id") ? Json(id_text(sg["owner_id"])) : bot_user["id"];
    // The new guild comes with @everyone at the front of its roles and, if bot_member is true, the
    // bot as its one member so far. The lines below count on both.
    GuildRecord& g = add_guild(std::move(object), sg.value("bot_member", true));
    if (sg.contains("everyone_permissions")) g.roles.front()["permissions"] = id_text(sg["everyone_permissions"]);

    for (const auto& r : sg.value("roles", Json::array())) {
        Json role = r;
        role["id"] = seeded_id(r, ids);
        // @everyone already takes place 0, so the first seeded role gets 1 and the next 2. A
        // position in the seed is overwritten.
        role["position"] = static_cast<int>(g.roles.size());
        g.roles.push_back(role_defaults(std::move(role)));
    }
    // Accepts an id or a name and takes the first role in list order that fits either. "@everyone"
    // works too, as add_guild put it in the list. It has to come after the role loop above, and it
    // throws on an unknown role.
    auto role_id_of = [&](const Json& ref) -> std::string {
        const std::string text = id_text(ref);
        for (const auto& role : g.roles)
            if (role["id"] == text || role["name"] == text) return role["id"].get<std::string>();
        throw std::invalid_argument("seed: unknown role " + text + " in guild " + g.object["name"].get<std::string>());
    };
    // With bot_member false no entry matches, and bot_roles is not looked at.
    for (auto& m : g.members) {
        if (m["user"]["id"] != bot_user["id"]) continue;
        for (const auto& r : sg.value("bot_roles", Json::array())) m["roles"].push_back(role_id_of(r));
    }

    int position = 0;
    std::vector<std::pair<Json, std::string>> pending_webhooks;
    for (const auto& sc : sg.value("channels", Json::array())) {
        Json c = Json::object();
        c["id"] = seeded_id(sc, ids);
        c["type"] = sc.value("type", 0);
        c["guild_id"] = g.object["id"];
        c["name"] = sc.value("name", std::string("channel"));
        // position++ is an argument and so runs for each channel, even one with its own position:
        // three channels with none, 9 and none get 0, 9 and 2.
        c["position"] = sc.value("position", position++);
        c["topic"] = sc.value("topic", Json(nullptr));
        c["nsfw"] = sc.value("nsfw", false);
        c["parent_id"] = nullptr;
        if (sc.contains("parent_id") && !sc["parent_id"].is_null()) {
            c["parent_id"] = id_text(sc["parent_id"]);
        } else if (sc.contains("parent")) {
            const auto name = sc["parent"].get<std::string>();
            // Searches the channels added so far, so a category must stand before its children in
            // the seed. Of two categories with the same name the later one wins, since the loop
            // does not stop at a match.
            for (auto* other : channels_of(g.id()))
                if (other->object["type"] == 4 && other->object["name"] == name) c["parent_id"] = other->object["id"];
            if (c["parent_id"].is_null()) throw std::invalid_argument("seed: unknown category " + name);
        }
        Json overwrites = Json::array();
        for (const auto& o : sc.value("permission_overwrites", Json::array())) {
            Json ow = Json::object();
            const int type = o.value("type", 0);
            // Type 0 targets a role, looked up by id or name from "id", else from "role", else
            // @everyone. Other types take "id" as it stands.
            ow["id"] = type == 0 ? Json(role_id_of(o.value("id", o.value("role", Json("@everyone"))))) : Json(id_text(o["id"]));
            ow["type"] = type;
            ow["allow"] = id_text(o.value("allow", Json("0")));
            ow["deny"] = id_text(o.value("deny", Json("0")));
            overwrites.push_back(std::move(ow));
        }
        c["permission_overwrites"] = std::move(overwrites);
        ChannelRecord& rec = add_channel(std::move(c));
        // Kept as copies along with the channel id, because sc.value returns a temporary list that
        // is gone after this loop.
        for (const auto& w : sc.value("webhooks", Json::array())) pending_webhooks.emplace_back(w, rec.id());
    }
    for (auto& [w, channel_id] : pending_webhooks) {
        // add_webhook makes an id and a token, which the seed's own values then replace. hook is
        // used up before the next webhook is added, since growing the list may move its elements.
        Json& hook = add_webhook(*find_channel(channel_id), w.value("name", std::string("Webhook")), nullptr);
        if (w.contains("id")) hook["id"] = id_text(w["id"]);
        if (w.contains("token")) hook["token"] = w["token"];
    }

    for (const auto& e : sg.value("emojis", Json::array())) {
        g.emojis.push_back(Json{{"id", seeded_id(e, ids)},
                                {"name", e.value("name", std::string("emoji"))},
                                {"roles", Json::array()},
                                {"require_colons", true},
                                {"managed", false},
                                {"animated", e.value("animated", false)},
                                {"available", true}});
    }
    for (const auto& s : sg.value("stickers", Json::array())) {
        g.stickers.push_back(Json{{"id", seeded_id(s, ids)},
                                  {"name", s.value("name", std::string("sticker"))},
                                  {"description", s.value("description", std::string())},
                                  {"tags", s.value("tags", std::string())},
                                  {"type", 2},
                                  {"format_type", s.value("format_type", 1)},
                                  {"available", true},
                                  {"guild_id", g.object["id"]}});
    }
    for (const auto& m : sg.value("members", Json::array())) {
        Json user = m.value("user", Json::object());
        user["id"] = seeded_id(user, ids);
        fill(user, "username", "member");
        std::vector<std::string> roles;
        for (const auto& r : m.value("roles", Json::array())) roles.push_back(role_id_of(r));
        Json& member = add_member(g, std::move(user), std::move(roles));
        if (m.contains("nick")) member["nick"] = m["nick"];
    }
}

GuildRecord* Store::find_guild(const std::string& id) {
    for (auto& g : guilds)
        if (g->object["id"] == id) return g.get();
    return nullptr;
}

ChannelRecord* Store::find_channel(const std::string& id) {
    for (auto& c : channels)
        if (c->object["id"] == id) return c.get();
    return nullptr;
}

Json* Store::find_webhook(const std::string& id) {
    for (auto& w : webhooks)
        if (w["id"] == id) return &w;
    return nullptr;
}

// Returns a separate list of pointers, so a caller may remove channels while walking it, as
// remove_guild does.
std::vector<ChannelRecord*> Store::channels_of(const std::string& guild_id) {
    std::vector<ChannelRecord*> out;
    for (auto& c : channels)
        if (c->object["guild_id"] == guild_id) out.push_back(c.get());
    return out;
}

std::vector<GuildRecord*> Store::bot_guilds() {
    std::vector<GuildRecord*> out;
    for (auto& g : guilds)
        if (g->bot_member) out.push_back(g.get());
    return out;
}

// Assembled from the record on each call, so member_count follows the members list and needs no
// upkeep.
Json Store::guild_json(const GuildRecord& g) const {
    Json out = g.object;
    out["roles"] = g.roles;
    out["emojis"] = g.emojis;
    out["stickers"] = g.stickers;
    out["member_count"] = g.members.size();
    out["unavailable"] = false;
    return out;
}

Json Store::guild_create_json(const GuildRecord& g) {
    Json out = guild_json(g);
    Json chans = Json::array();
    for (auto* c : channels_of(g.id())) chans.push_back(c->object);
    out["channels"] = std::move(chans);
    out["members"] = g.members;
    return out;
}

GuildRecord& Store::add_guild(Json object, bool bot_member) {
    auto g = std::make_unique<GuildRecord>();
    g->bot_member = bot_member;
    // The @everyone role shares the guild's id, which has to be read before object is moved away
    // below.
    Json everyone = role_defaults(Json{{"id", object["id"]}, {"name", "@everyone"}, {"permissions", "104324673"}});
    g->object = std::move(object);
    g->roles.push_back(std::move(everyone));
    guilds.push_back(std::move(g));
    GuildRecord& rec = *guilds.back();
    if (bot_member) add_member(rec, bot_user);
    return rec;
}

ChannelRecord& Store::add_channel(Json object) {
    auto c = std::make_unique<ChannelRecord>();
    c->object = channel_defaults(std::move(object));
    channels.push_back(std::move(c));
    return *channels.back();
}

void Store::remove_channel(const std::string& id) {
    // Webhooks point to their channel by id, so they are removed with it. The messages held in the
    // channel record go too.
    std::erase_if(webhooks, [&](const Json& w) { return w["channel_id"] == id; });
    std::erase_if(channels, [&](const auto& c) { return c->object["id"] == id; });
}

void Store::remove_guild(const std::string& id) {
    for (auto* c : channels_of(id)) remove_channel(c->id());
    std::erase_if(guilds, [&](const auto& g) { return g->object["id"] == id; });
}

Json& Store::add_member(GuildRecord& g, Json user, std::vector<std::string> role_ids) {
    user = user_defaults(std::move(user));
    const auto id = user["id"].get<std::string>();
    // The first entry for an id wins: if users already has it, the member gets a copy of that
    // entry and the user passed in is ignored. Later edits to users do not reach the member.
    if (!users.contains(id)) users[id] = user;
    Json roles = Json::array();
    for (auto& r : role_ids) roles.push_back(std::move(r));
    g.members.push_back(Json{{"user", users[id]},
                             {"nick", nullptr},
                             {"avatar", nullptr},
                             {"roles", std::move(roles)},
                             {"joined_at", iso_timestamp(now_unix_ms())},
                             {"mute", false},
                             {"deaf", false},
                             {"communication_disabled_until", nullptr}});
    return g.members.back();
}

Json& Store::add_webhook(const ChannelRecord& channel, std::string name, Json avatar) {
    webhooks.push_back(Json{{"id", ids.next()},
                            {"type", 1},
                            {"guild_id", channel.object["guild_id"]},
                            {"channel_id", channel.object["id"]},
                            {"user", bot_user},
                            {"name", std::move(name)},
                            {"avatar", std::move(avatar)},
                            {"token", new_token()}});
    return webhooks.back();
}

std::string Store::new_token() {
    static constexpr char ALPHABET[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::random_device rd;
    // The counter changes the seed on each call, even if random_device were to repeat its values.
    std::mt19937_64 gen((static_cast<std::uint64_t>(rd()) << 32) ^ rd() ^ ++token_counter_);
    std::string token;
    // ALPHABET has 26 + 26 + 10 + 2 = 64 characters, so the remainder covers them evenly and
    // cannot reach the closing null.
    for (int i = 0; i < 68; ++i) token += ALPHABET[gen() % 64];
    return token;
}

std::string Store::store_image(StoredImage image) {
    std::uint64_t h = 1469598103934665603ULL;
    // unsigned char keeps bytes above 127 from being sign-extended before the xor. The
    // multiplication wraps at 64 bits, which is well defined for unsigned values.
    for (unsigned char c : image.bytes) {
        h ^= c;
        h *= 1099511628211ULL;
    }
    // Hash and size, 16 hex digits each, form the key: that of a 5-byte image ends in
    // 0000000000000005, and a GIF gets "a_" in front. The same bytes and type give the same key,
    // so storing an image again replaces its entry.
    std::string hash = fmt::format("{:016x}{:016x}", h, image.bytes.size());
    if (image.mime == "image/gif") hash = "a_" + hash;
    images[hash] = std::move(image);
    return hash;
}

}  // namespace sandbox::corvane
