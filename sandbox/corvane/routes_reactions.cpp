// Reactions on messages. The emoji path segment is "name:id" for a custom emoji of the
// community, or the percent-encoded character itself.
#include "sandbox/corvane/routes.hpp"

#include <algorithm>
#include <cstdlib>

#include "sandbox/corvane/call.hpp"

namespace sandbox::corvane {

namespace {

using ReactionList = std::vector<std::pair<std::string, std::vector<std::string>>>;

// Adds, removes and lists reactions. The users behind each reaction live in channel.reactions, by
// message id and then by the emoji text of the route; the "reactions" array in the message is only
// a summary built from them. Handlers resolve a Target, check the emoji with emoji_object(),
// change the user list through users_of(), and then call refresh() before emitting, or the message
// would keep showing old counts. A Target holds references into the store, so it must not outlive
// the request or a change to the channel's message list.
struct Target {
    ChannelRecord& channel;
    Json& message;
};

Target target(Call& c) {
    ChannelRecord& ch = c.channel(c.param("channel_id"));
    return {ch, find_by_id(ch.messages, c.param("message_id"), "message")};
}

// The emoji object for a route value; custom emojis must belong to the channel's community.
Json emoji_object(Call& c, const ChannelRecord& ch, const std::string& key) {
    // Splits at the last colon: "party:123" gives the name "party" and the id "123". Text without
    // a colon is taken as the character itself.
    const auto colon = key.rfind(':');
    if (colon == std::string::npos) {
        // The limit counts bytes, not characters; one emoji can take several bytes in UTF-8, and
        // joined sequences many more.
        if (key.empty() || key.size() > 64) throw ApiError(400, "UNKNOWN_EMOJI", "Unknown Emoji");
        return Json{{"id", nullptr}, {"name", key}};
    }
    const auto name = key.substr(0, colon);
    const auto id = key.substr(colon + 1);
    GuildRecord& g = c.guild(ch.guild_id());
    // The match is by id alone, and the name in the result is the one from the route.
    for (const auto& e : g.emojis)
        if (e["id"] == id) return Json{{"id", id}, {"name", name}};
    throw ApiError(400, "UNKNOWN_EMOJI", "Unknown Emoji");
}

// The emoji object of a key already accepted once; the emoji may have been deleted since.
Json stored_emoji(const std::string& key) {
    const auto colon = key.rfind(':');
    if (colon == std::string::npos) return Json{{"id", nullptr}, {"name", key}};
    return Json{{"id", key.substr(colon + 1)}, {"name", key.substr(0, colon)}};
}

// Rebuilds the message's summary from the user lists. For an emoji with the users [bot, x] it
// writes count 2 and me true. It must follow each change to those lists.
void refresh(Call& c, Target& t) {
    Json list = Json::array();
    for (const auto& [key, users] : t.channel.reactions[t.message["id"].get<std::string>()]) {
        // An emoji keeps its entry after its last user is gone, and users_of() creates empty ones
        // on lookup, so entries without users have to be left out here.
        if (users.empty()) continue;
        const bool me = std::find(users.begin(), users.end(), c.store.bot_user["id"].get<std::string>()) != users.end();
        list.push_back(Json{{"emoji", stored_emoji(key)}, {"count", users.size()}, {"me", me}});
    }
    // A message without reactions has no "reactions" key at all, instead of an empty array.
    if (list.empty()) t.message.erase("reactions");
    else t.message["reactions"] = std::move(list);
}

// Finds the user list for an emoji, or appends an empty one. Entries stay in the order in which
// they were first looked up, which is also the order in the summary. The reference breaks when
// another emoji is appended to the same message, so use it before calling this again with a
// different key.
std::vector<std::string>& users_of(Target& t, const std::string& key) {
    auto& list = t.channel.reactions[t.message["id"].get<std::string>()];
    for (auto& [k, users] : list)
        if (k == key) return users;
    list.emplace_back(key, std::vector<std::string>{});
    return list.back().second;
}

Json event(Target& t, const Json& emoji) {
    return Json{{"channel_id", t.channel.id()},
                {"message_id", t.message["id"]},
                {"guild_id", t.channel.guild_id()},
                {"emoji", emoji}};
}

}  // namespace

void add_reaction_routes(Router& r) {
    r.add("PUT", "/channels/{channel_id}/messages/{message_id}/reactions/{emoji}/@me", [](Call& c) {
        Target t = target(c);
        const Json emoji = emoji_object(c, t.channel, c.param("emoji"));
        const auto me = c.store.bot_user["id"].get<std::string>();
        auto& users = users_of(t, c.param("emoji"));
        // The bot counts once per emoji. A repeated request changes nothing and sends no event,
        // but still gets the empty reply.
        if (std::find(users.begin(), users.end(), me) == users.end()) {
            users.push_back(me);
            refresh(c, t);
            Json e = event(t, emoji);
            e["user_id"] = me;
            c.store.emit("MESSAGE_REACTION_ADD", e, t.channel.guild_id());
        }
        return no_content();
    });

    r.add("DELETE", "/channels/{channel_id}/messages/{message_id}/reactions/{emoji}/{user_id}", [](Call& c) {
        Target t = target(c);
        const Json emoji = emoji_object(c, t.channel, c.param("emoji"));
        // The route accepts "@me" for the bot, so it is turned into the real id before it is
        // compared with the stored ids and put in the event.
        const auto user = c.param("user_id") == "@me" ? c.store.bot_user["id"].get<std::string>() : c.param("user_id");
        auto& users = users_of(t, c.param("emoji"));
        // An event goes out only if the user was really in the list; removing a reaction that is
        // not there still succeeds.
        if (std::erase(users, user) > 0) {
            refresh(c, t);
            Json e = event(t, emoji);
            e["user_id"] = user;
            c.store.emit("MESSAGE_REACTION_REMOVE", e, t.channel.guild_id());
        }
        return no_content();
    });

    r.add("GET", "/channels/{channel_id}/messages/{message_id}/reactions/{emoji}", [](Call& c) {
        Target t = target(c);
        // Called for its check alone: an unknown emoji ends in a 400 here instead of an empty
        // list.
        emoji_object(c, t.channel, c.param("emoji"));
        long long limit = 25;
        if (auto l = c.query("limit")) {
            try {
                limit = std::stoll(*l);
            } catch (const std::exception&) {
                limit = -1;
            }
            if (limit < 1 || limit > 100) throw invalid_field("limit", "Must be between 1 and 100.");
        }
        const auto after = std::strtoull(c.query("after").value_or("0").c_str(), nullptr, 10);
        Json out = Json::array();
        for (const auto& id : users_of(t, c.param("emoji"))) {
            if (after && std::strtoull(id.c_str(), nullptr, 10) <= after) continue;
            if (static_cast<long long>(out.size()) >= limit) break;
            // The count test keeps users[] from inserting an entry for an id the store does not
            // know; such a user is returned with the id only.
            out.push_back(c.store.users.count(id) ? c.store.users[id] : Json{{"id", id}});
        }
        return reply(200, out);
    });

    r.add("DELETE", "/channels/{channel_id}/messages/{message_id}/reactions", [](Call& c) {
        Target t = target(c);
        t.channel.reactions.erase(t.message["id"].get<std::string>());
        // With the lists gone, refresh() finds nothing to show and removes the "reactions" key
        // from the message.
        refresh(c, t);
        Json e = event(t, nullptr);
        // event() puts an emoji in every payload, but this event concerns no single one, so the
        // key is taken out again.
        e.erase("emoji");
        c.store.emit("MESSAGE_REACTION_REMOVE_ALL", e, t.channel.guild_id());
        return no_content();
    });

    r.add("DELETE", "/channels/{channel_id}/messages/{message_id}/reactions/{emoji}", [](Call& c) {
        Target t = target(c);
        const Json emoji = emoji_object(c, t.channel, c.param("emoji"));
        // Empties the list but leaves its entry, so the emoji returns to its old place in the
        // summary if someone uses it again.
        users_of(t, c.param("emoji")).clear();
        refresh(c, t);
        c.store.emit("MESSAGE_REACTION_REMOVE_EMOJI", event(t, emoji), t.channel.guild_id());
        return no_content();
    });
}

}  // namespace sandbox::corvane
