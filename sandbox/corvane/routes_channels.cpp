// Channels and categories of a community, and their permission overwrites.
#include "sandbox/corvane/routes.hpp"

#include <algorithm>

#include "sandbox/corvane/call.hpp"

namespace sandbox::corvane {

namespace {

constexpr int VOICE = 2;
constexpr int CATEGORY = 4;

// Creation accepts "type" from 0 to 5 as a number; this test then turns away 1 and 3.
bool guild_channel_type(long long t) { return t == 0 || t == 2 || t == 4 || t == 5; }

// The parent of a channel must be a category of the same community; a category has none.
Json checked_parent(Call& c, const std::string& guild_id, int type, const std::string& parent_id) {
    // No parent is stored as JSON null. This comes before the category test, so a category may be
    // sent with an empty parent.
    if (parent_id.empty()) return nullptr;
    if (type == CATEGORY) throw invalid_field("parent_id", "A category cannot have a parent.");
    ChannelRecord* parent = c.store.find_channel(parent_id);
    if (!parent || parent->guild_id() != guild_id || parent->object["type"] != CATEGORY)
        throw invalid_field("parent_id", "Not a category of this community.");
    return parent_id;
}

// Keeps three cases apart: no value when "topic" is absent, so PATCH leaves the topic alone; JSON
// null when the body sends null, which clears it; and otherwise the text.
std::optional<Json> topic_member(const Json& body) {
    if (!body.contains("topic")) return std::nullopt;
    if (body["topic"].is_null()) return Json(nullptr);
    return Json(*text_member(body, "topic", 0, 1024));
}

}  // namespace

// The handlers that write run their checks before they change a record or draw an id, so a refused
// request leaves the channel as it was. Each write is then followed by a CHANNEL_* event for the
// community.
void add_channel_routes(Router& r) {
    r.add("GET", "/guilds/{guild_id}/channels", [](Call& c) {
        GuildRecord& g = c.guild(c.param("guild_id"));
        Json out = Json::array();
        for (auto* ch : c.store.channels_of(g.id())) out.push_back(ch->object);
        return reply(200, out);
    });

    r.add("POST", "/guilds/{guild_id}/channels", [](Call& c) {
        GuildRecord& g = c.guild(c.param("guild_id"));
        const Json body = c.json_body();
        auto name = text_member(body, "name", 1, 100);
        if (!name) throw invalid_field("name", "This field is required.");
        const auto type = int_member(body, "type", 0, 5).value_or(0);
        if (!guild_channel_type(type)) throw invalid_field("type", "Not a community channel type.");
        auto topic = topic_member(body);
        auto position = int_member(body, "position", 0, 100000);
        auto nsfw = bool_member(body, "nsfw");
        // Bitrate and user limit are read whatever the type is, but stored only for a voice
        // channel.
        const auto bitrate = int_member(body, "bitrate", 8000, 384000);
        const auto user_limit = int_member(body, "user_limit", 0, 99);
        const auto parent = checked_parent(c, g.id(), static_cast<int>(type), id_member(body, "parent_id").value_or(""));
        Json ch = Json::object();
        ch["id"] = c.store.ids.next();
        ch["type"] = type;
        ch["guild_id"] = g.object["id"];
        ch["name"] = *name;
        // Without a position the channel goes after the existing ones: if the community has three,
        // the new one gets 3. The count has to be taken before add_channel.
        ch["position"] = position ? *position : static_cast<long long>(c.store.channels_of(g.id()).size());
        ch["topic"] = topic.value_or(nullptr);
        ch["nsfw"] = nsfw.value_or(false);
        ch["parent_id"] = parent;
        ch["permission_overwrites"] = Json::array();
        // Voice settings belong to voice channels; the service fills in its defaults.
        if (type == VOICE) {
            ch["bitrate"] = bitrate.value_or(64000);
            ch["user_limit"] = user_limit.value_or(0);
        }
        // Held by value, so the event and the reply carry the same object whatever happens to the
        // stored record in between.
        const Json out = c.store.add_channel(std::move(ch)).object;
        c.store.emit("CHANNEL_CREATE", out, g.id());
        return reply(201, out);
    });

    r.add("GET", "/channels/{channel_id}", [](Call& c) { return reply(200, c.channel(c.param("channel_id")).object); });

    r.add("PATCH", "/channels/{channel_id}", [](Call& c) {
        ChannelRecord& ch = c.channel(c.param("channel_id"));
        const Json body = c.json_body();
        auto name = text_member(body, "name", 1, 100);
        auto type = int_member(body, "type", 0, 5);
        // Sending the current type again is accepted as no change, so a voice channel may repeat
        // its 2.
        const int old_type = ch.object["type"].get<int>();
        // Only text and announcement channels may turn into each other.
        if (type && *type != old_type && !((*type == 0 || *type == 5) && (old_type == 0 || old_type == 5)))
            throw invalid_field("type", "This channel cannot be converted to that type.");
        auto topic = topic_member(body);
        auto position = int_member(body, "position", 0, 100000);
        auto nsfw = bool_member(body, "nsfw");
        std::optional<Json> parent;
        // The parent is checked against the type the channel will have after this request, not the
        // one it had before. An empty id comes back as JSON null and takes the channel out of its
        // category.
        if (auto p = id_member(body, "parent_id"))
            parent = checked_parent(c, ch.guild_id(), static_cast<int>(type.value_or(old_type)), *p);
        // The checks are done; from here on only the members that were sent are written, and the
        // rest keep their values.
        if (name) ch.object["name"] = *name;
        if (type) ch.object["type"] = *type;
        if (topic) ch.object["topic"] = *topic;
        if (position) ch.object["position"] = *position;
        if (nsfw) ch.object["nsfw"] = *nsfw;
        if (parent) ch.object["parent_id"] = *parent;
        c.store.emit("CHANNEL_UPDATE", ch.object, ch.guild_id());
        return reply(200, ch.object);
    });

    r.add("DELETE", "/channels/{channel_id}", [](Call& c) {
        ChannelRecord& ch = c.channel(c.param("channel_id"));
        // These copies are needed because `ch` refers to the record that remove_channel takes
        // away, while the event and the reply still have to describe it.
        const Json gone = ch.object;
        const std::string id = ch.id();
        const std::string guild_id = ch.guild_id();
        // Children of a deleted category stay, outside any category.
        if (gone["type"] == CATEGORY) {
            // Each child is detached and announced before the category's own CHANNEL_DELETE, so a
            // client following the events does not see a channel whose parent is already gone.
            for (auto* child : c.store.channels_of(guild_id)) {
                if (child->object["parent_id"] != id) continue;
                child->object["parent_id"] = nullptr;
                c.store.emit("CHANNEL_UPDATE", child->object, guild_id);
            }
        }
        c.store.remove_channel(id);
        c.store.emit("CHANNEL_DELETE", gone, guild_id);
        return reply(200, gone);
    });

    r.add("PUT", "/channels/{channel_id}/permissions/{overwrite_id}", [](Call& c) {
        ChannelRecord& ch = c.channel(c.param("channel_id"));
        GuildRecord& g = c.guild(ch.guild_id());
        const Json body = c.json_body();
        auto type = int_member(body, "type", 0, 1);
        if (!type) throw invalid_field("type", "This field is required.");
        // A missing side counts as "0". As the whole overwrite is replaced below, a PUT that sends
        // only "allow" also resets an earlier "deny" to "0".
        const auto allow = permissions_member(body, "allow").value_or("0");
        const auto deny = permissions_member(body, "deny").value_or("0");
        const std::string& target = c.param("overwrite_id");
        // Type 0 names a role and 1 a member, and the target has to exist in the channel's
        // community. find_by_id is called only for its error when the role is unknown; its result
        // is not used.
        if (*type == 0) {
            find_by_id(g.roles, target, "role");
        } else if (!std::any_of(g.members.begin(), g.members.end(),
                                [&](const Json& m) { return m["user"]["id"] == target; })) {
            throw not_found("member");
        }
        Json& list = ch.object["permission_overwrites"];
        Json ow{{"id", target}, {"type", *type}, {"allow", allow}, {"deny", deny}};
        // Keeps one overwrite per target id: an existing entry is replaced where it stands, and a
        // new one goes to the end.
        auto it = std::find_if(list.begin(), list.end(), [&](const Json& o) { return o["id"] == target; });
        if (it != list.end()) *it = std::move(ow);
        else list.push_back(std::move(ow));
        c.store.emit("CHANNEL_UPDATE", ch.object, ch.guild_id());
        return no_content();
    });

    r.add("DELETE", "/channels/{channel_id}/permissions/{overwrite_id}", [](Call& c) {
        ChannelRecord& ch = c.channel(c.param("channel_id"));
        Json& list = ch.object["permission_overwrites"];
        const auto before = list.size();
        // Rebuilds the list without the target. If nothing was left out, the overwrite did not
        // exist, and the error is thrown before the list is replaced or an event sent.
        Json kept = Json::array();
        for (auto& o : list)
            if (o["id"] != c.param("overwrite_id")) kept.push_back(o);
        if (kept.size() == before) throw not_found("overwrite");
        list = std::move(kept);
        c.store.emit("CHANNEL_UPDATE", ch.object, ch.guild_id());
        return no_content();
    });
}

}  // namespace sandbox::corvane
