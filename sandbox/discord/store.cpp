/*
 * Turns a JSON seed into the maps and vectors that make up a Store, then answers lookups on them.
 * Data flows one way: from_seed walks bots, users and guilds, and hands each channel, role,
 * overwrite and message to a file-local helper that checks it and fills a plain struct. Ids pass
 * through to_id, so seeds may write them as numbers or decimal text while the maps are keyed by
 * integers. Messages are sorted by id once loaded, and add_message relies on that order for its
 * binary search.
 */
#include "sandbox/discord/store.hpp"

#include <algorithm>
#include <charconv>
#include <stdexcept>

#include "net/base64.hpp"

namespace sandbox::discord {

namespace {

// Absent and null both give nullopt, so callers chain value_or for a default. A value of another
// type throws instead of being converted.
std::optional<std::string> text(const Json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end() || it->is_null()) return std::nullopt;
    if (!it->is_string()) throw std::invalid_argument(std::string("seed: \"") + key + "\" must be text");
    return it->get<std::string>();
}

std::optional<Id> optional_id(const Json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end() || it->is_null()) return std::nullopt;
    return to_id(*it);
}

// Checks presence only: a null value passes and is left to the caller's conversion. The reference
// points into `object`, which must outlive it.
const Json& required(const Json& object, const char* key, const std::string& where) {
    auto it = object.find(key);
    if (it == object.end()) throw std::invalid_argument("seed: " + where + " lacks \"" + key + "\"");
    return *it;
}

// Judges by the text after the last dot, with case significant: "a.tar.png" is image/png, while
// "a.PNG" or a name without a dot falls through to application/octet-stream.
std::string guess_content_type(const std::string& filename) {
    auto dot = filename.rfind('.');
    std::string ext = dot == std::string::npos ? "" : filename.substr(dot + 1);
    if (ext == "png") return "image/png";
    if (ext == "jpg" || ext == "jpeg") return "image/jpeg";
    if (ext == "gif") return "image/gif";
    if (ext == "txt") return "text/plain; charset=utf-8";
    return "application/octet-stream";
}

std::vector<StoredAttachment> attachments_of(const Json& object) {
    std::vector<StoredAttachment> out;
    auto it = object.find("attachments");
    if (it == object.end()) return out;
    for (const auto& a : *it) {
        StoredAttachment s;
        s.id = to_id(required(a, "id", "an attachment"));
        s.filename = required(a, "filename", "an attachment").get<std::string>();
        // Base64 wins when both forms are given. With neither, the filename itself becomes the
        // bytes, so a seed can list an attachment without inventing a body for it.
        if (auto b64 = text(a, "content_base64")) {
            s.data = net::base64_decode(*b64);
        } else {
            s.data = text(a, "content").value_or(s.filename);
        }
        s.content_type = text(a, "content_type").value_or(guess_content_type(s.filename));
        out.push_back(std::move(s));
    }
    return out;
}

StoredMessage message_of(const Json& m) {
    StoredMessage s;
    s.id = to_id(required(m, "id", "a message"));
    s.author_id = to_id(required(m, "author", "message " + std::to_string(s.id)));
    s.content = text(m, "content").value_or("");
    s.flags = m.value("flags", std::uint64_t{0});
    s.attachments = attachments_of(m);
    // A reference whose type is absent or 0 marks the message as a reply; one with another type,
    // such as 1, leaves s.type at 0. This has to run before the seed's own "type" is read below,
    // because that read uses s.type as its default and so lets an explicit value win.
    if (auto it = m.find("message_reference"); it != m.end() && it->is_object()) {
        s.message_reference = *it;
        if (it->value("type", 0) == 0) s.type = 19;  // a reply
    }
    if (auto it = m.find("embeds"); it != m.end() && !it->is_null()) {
        if (!it->is_array()) throw std::invalid_argument("seed: embeds of message " + std::to_string(s.id) + " must be a list");
        s.embeds = *it;
    }
    if (auto it = m.find("sticker_items"); it != m.end() && !it->is_null()) {
        if (!it->is_array()) throw std::invalid_argument("seed: sticker_items of message " + std::to_string(s.id) + " must be a list");
        // The converted ids are discarded; the call is there so that a malformed id throws at load
        // time. The items are then kept in their original JSON shape.
        for (const auto& item : *it) to_id(required(item, "id", "a sticker item"));
        s.sticker_items = *it;
    }
    if (auto it = m.find("message_snapshots"); it != m.end()) {
        for (const auto& snap : *it) {
            const auto& inner = required(snap, "message", "a message snapshot");
            s.snapshots.push_back({text(inner, "content").value_or(""), attachments_of(inner)});
        }
        // Bit 14 (16384) is ORed in, so flags given by the seed survive: 4 becomes 16388.
        if (!s.snapshots.empty()) s.flags |= 1ULL << 14;
    }
    // A seed names system kinds (joins, pins, thread notices) outright.
    s.type = m.value("type", s.type);
    if (auto it = m.find("mentions"); it != m.end() && it->is_array())
        for (const auto& u : *it) s.mentions.push_back(to_id(u));
    if (auto it = m.find("mention_roles"); it != m.end() && it->is_array())
        for (const auto& r : *it) s.mention_roles.push_back(to_id(r));
    if (auto it = m.find("poll"); it != m.end() && it->is_object()) s.poll = *it;
    return s;
}

// A permission word as the API writes it: decimal text (a seed may give a number).
std::string permission_text(const Json& value, const std::string& where) {
    if (value.is_null()) return "0";
    if (value.is_number_unsigned()) return std::to_string(value.get<std::uint64_t>());
    // Text passes through unchanged and its digits are not checked here.
    if (value.is_string()) return value.get<std::string>();
    throw std::invalid_argument("seed: permissions of " + where + " must be decimal text");
}

// Works on its own copy and leaves "permissions" as decimal text whatever the seed gave: 8 becomes
// "8", and a missing or null value becomes "0".
Json role_of(Json role) {
    const std::string where = "role " + role.value("name", std::string("?"));
    role["permissions"] = permission_text(role.value("permissions", Json()), where);
    return role;
}

// Rebuilds each overwrite with exactly four keys, so extra seed keys are dropped. Ids come out as
// text, and a missing "allow" or "deny" becomes "0".
Json overwrites_of(const Json& channel, Id channel_id) {
    Json out = Json::array();
    const std::string where = "an overwrite of channel " + std::to_string(channel_id);
    for (const auto& o : channel.value("permission_overwrites", Json::array())) {
        int type = o.value("type", 0);
        if (type != 0 && type != 1) throw std::invalid_argument("seed: type of " + where + " must be 0 or 1");
        out.push_back(Json{{"id", std::to_string(to_id(required(o, "id", where)))},
                           {"type", type},
                           {"allow", permission_text(o.value("allow", Json()), where)},
                           {"deny", permission_text(o.value("deny", Json()), where)}});
    }
    return out;
}

}  // namespace

// Accepts an unsigned JSON number or decimal text. Parsed non-negative integers count as unsigned,
// but a Json built in C++ from a plain int is signed and is refused even when positive, so such
// callers should pass an Id or a string.
Id to_id(const Json& value) {
    if (value.is_number_unsigned()) return value.get<Id>();
    if (value.is_string()) {
        const auto& t = value.get_ref<const std::string&>();
        Id id = 0;
        auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), id);
        // Requiring `end` to reach the end of the text rejects partial parses such as "12abc". A
        // sign or leading space fails to parse, and a value past 64 bits sets `ec`, so these also
        // reach the throw.
        if (ec == std::errc() && end == t.data() + t.size() && !t.empty()) return id;
    }
    throw std::invalid_argument("seed: not an id: " + value.dump());
}

// Fills a local Store and returns it at the end, so an exception from a bad entry never exposes a
// half-built one.
Store Store::from_seed(const Json& seed) {
    Store store;
    for (const auto& bot : seed.value("bots", Json::array())) {
        Json user = required(bot, "user", "a bot");
        user["bot"] = true;
        Id id = to_id(required(user, "id", "a bot user"));
        store.tokens[required(bot, "token", "a bot").get<std::string>()] = id;
        store.users[id] = user;
    }
    // Runs after the bots, so an entry here with a bot's id replaces the user object stored above,
    // including its "bot" mark.
    for (const auto& user : seed.value("users", Json::array())) store.users[to_id(required(user, "id", "a user"))] = user;
    for (const auto& g : seed.value("guilds", Json::array())) {
        StoredGuild guild;
        guild.id = to_id(required(g, "id", "a guild"));
        guild.name = required(g, "name", "a guild").get<std::string>();
        guild.icon = text(g, "icon");
        guild.banner = text(g, "banner");
        guild.bot_is_member = g.value("bot_is_member", true);
        guild.bot_reads_private_threads = g.value("bot_reads_private_threads", true);
        // The role whose id equals the guild's id is @everyone. The roles are scanned for it
        // before any is added, so a missing one can be put first: guild 100 with only role 200
        // ends up with roles 100 and 200, the former with permissions "0".
        bool has_everyone = false;
        for (const auto& r : g.value("roles", Json::array())) has_everyone |= to_id(r.at("id")) == guild.id;
        if (!has_everyone) {
            guild.roles.push_back(Json{{"id", std::to_string(guild.id)}, {"name", "@everyone"}, {"color", 0},
                                       {"hoist", false}, {"position", 0}, {"mentionable", false},
                                       {"permissions", "0"}});
        }
        for (const auto& r : g.value("roles", Json::array())) guild.roles.push_back(role_of(r));
        for (const auto& e : g.value("emojis", Json::array())) guild.emojis.push_back(e);
        for (const auto& s : g.value("stickers", Json::array())) guild.stickers.push_back(s);
        for (const auto& c : g.value("channels", Json::array())) {
            StoredChannel ch;
            ch.id = to_id(required(c, "id", "a channel"));
            ch.guild_id = guild.id;
            ch.type = c.value("type", 0);
            ch.name = required(c, "name", "channel " + std::to_string(ch.id)).get<std::string>();
            ch.parent_id = optional_id(c, "parent_id");
            ch.topic = text(c, "topic");
            ch.position = c.value("position", 0);
            ch.starter_message_id = optional_id(c, "starter_message_id");
            ch.nsfw = c.value("nsfw", false);
            ch.bot_reads_history = c.value("bot_reads_history", true);
            ch.bitrate = c.value("bitrate", ch.bitrate);
            ch.user_limit = c.value("user_limit", ch.user_limit);
            ch.permission_overwrites = overwrites_of(c, ch.id);
            ch.archived = c.value("archived", false);
            ch.archive_timestamp = text(c, "archive_timestamp");
            ch.applied_tags = c.value("applied_tags", Json::array());
            ch.available_tags = c.value("available_tags", Json::array());
            for (const auto& m : c.value("messages", Json::array())) ch.messages.push_back(message_of(m));
            // Seeds may list messages in any order; the ascending order made here is what
            // add_message's lower_bound depends on.
            std::sort(ch.messages.begin(), ch.messages.end(),
                      [](const StoredMessage& a, const StoredMessage& b) { return a.id < b.id; });
            // Only the recipe is stored, and nothing is added to ch.messages. With first_id 1000,
            // step 10 and count 3 it describes ids 1000, 1010 and 1020. Here "count", "first_id"
            // and "author" must be present, while "step" and "content" keep the struct's defaults
            // when absent.
            if (auto it = c.find("generated_messages"); it != c.end()) {
                GeneratedHistory gen;
                gen.count = it->at("count").get<std::size_t>();
                gen.first_id = to_id(it->at("first_id"));
                if (it->contains("step")) gen.step = it->at("step").get<Id>();
                gen.author_id = to_id(it->at("author"));
                gen.content = it->value("content", gen.content);
                ch.generated = gen;
            }
            if (ch.starter_message_id) store.threads_by_starter[*ch.starter_message_id] = ch.id;
            store.channel_order.push_back(ch.id);
            // Last use of `ch`, whose strings and vectors are moved into the map; anything that
            // reads them has to come before this.
            store.channels[ch.id] = std::move(ch);
        }
        store.guilds[guild.id] = std::move(guild);
    }
    return store;
}

// Returns null for an unknown id. The pointer is into a std::map node, so adding other channels
// does not invalidate it, but erasing this one does.
StoredChannel* Store::channel(Id id) {
    auto it = channels.find(id);
    return it == channels.end() ? nullptr : &it->second;
}

StoredGuild* Store::guild(Id id) {
    auto it = guilds.find(id);
    return it == guilds.end() ? nullptr : &it->second;
}

// Two lookups: starter message to thread id, then thread id to channel. Null means either step
// found nothing.
const StoredChannel* Store::thread_of(Id message_id) const {
    auto it = threads_by_starter.find(message_id);
    if (it == threads_by_starter.end()) return nullptr;
    auto ch = channels.find(it->second);
    return ch == channels.end() ? nullptr : &ch->second;
}

// Searches guild stickers first, then the stickers shown in stored messages, and stops at the
// first match. Ids are compared as text. Inside format_of, nullopt means "not this item", which
// keeps the search going, whereas a match without an integer format_type yields 1 and ends it.
std::optional<int> Store::sticker_format(const std::string& id) const {
    auto format_of = [&](const Json& item) -> std::optional<int> {
        const auto it = item.find("id");
        if (it == item.end() || !it->is_string() || it->get<std::string>() != id) return std::nullopt;
        const auto format = item.find("format_type");
        return format != item.end() && format->is_number_integer() ? format->get<int>() : 1;
    };
    for (const auto& [gid, g] : guilds)
        for (const auto& s : g.stickers)
            if (auto format = format_of(s)) return format;
    for (const auto& [cid, ch] : channels)
        for (const auto& m : ch.messages)
            for (const auto& item : m.sticker_items)
                if (auto format = format_of(item)) return format;
    return std::nullopt;
}

// Throws std::invalid_argument for an unknown channel. Inserting may reallocate the vector, so
// pointers and references to this channel's messages must not be kept across the call.
void Store::add_message(Id channel_id, StoredMessage message) {
    auto* ch = channel(channel_id);
    if (!ch) throw std::invalid_argument("no channel " + std::to_string(channel_id));
    // Finds the first message whose id is not below the new one. With ids 10, 20 and 30, a new 25
    // goes before 30, and a second 20 goes before the existing 20 without replacing it.
    auto pos = std::lower_bound(ch->messages.begin(), ch->messages.end(), message.id,
                                [](const StoredMessage& m, Id id) { return m.id < id; });
    ch->messages.insert(pos, std::move(message));
}

}  // namespace sandbox::discord
