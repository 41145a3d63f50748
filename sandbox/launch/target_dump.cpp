/*
 * Reads the state of a community from the Corvane service and reshapes it into one JSON document,
 * then counts what that document holds. dump_target queries each kind of object in turn and, for
 * every channel, its messages, which message_entry trims to the fields worth comparing. summarize
 * works from the finished document alone and relies on the keys dump_target always writes, so a
 * key renamed in one must be renamed in the other.
 */
#include "sandbox/launch/target_dump.hpp"

#include <fmt/format.h>

#include <map>

namespace sandbox::launch {

using corvane::Json;

namespace {

// Copies the value as it stands, whatever its type, and gives null for a missing key. Callers that
// need a string must still test for one.
Json text_or_null(const Json& object, const char* key) {
    auto it = object.find(key);
    return it == object.end() ? Json(nullptr) : *it;
}

Json message_entry(const Json& m) {
    // value() returns a temporary here, and binding it to a const reference keeps it alive to the
    // end of the function. The defaults in this function stand in for missing keys, not for a key
    // holding a value of the wrong type.
    const Json& author = m.value("author", Json::object());
    Json attachments = Json::array();
    for (const auto& a : m.value("attachments", Json::array())) attachments.push_back(a.value("filename", ""));
    Json out{{"id", m.value("id", "")},
             {"author", author.value("username", "")},
             {"webhook", m.contains("webhook_id")},
             {"content", m.value("content", "")},
             {"attachments", std::move(attachments)}};
    // Null marks a message that is not a reply, and also a reference that carries no message_id.
    out["reply_to"] = m.contains("message_reference") ? text_or_null(m["message_reference"], "message_id") : Json(nullptr);
    // Only where there are any: a post whose whole body is a card must not look blank.
    if (const Json embeds = m.value("embeds", Json::array()); embeds.is_array() && !embeds.empty()) out["embeds"] = embeds;
    return out;
}

// Only 1 takes the singular: "0 roles", "1 role", "2 roles".
std::string plural(std::size_t n, const char* one, const char* many) { return fmt::format("{} {}", n, n == 1 ? one : many); }

}  // namespace

Json dump_target(corvane::Service& service, const std::string& community_id) {
    Json out = Json::object();
    // An unknown community becomes an empty object, so its name, icon and banner come out as null
    // while the id asked for is kept.
    const auto guild = service.guild(community_id).value_or(Json::object());
    out["community"] = Json{{"id", community_id},
                            {"name", text_or_null(guild, "name")},
                            {"icon", text_or_null(guild, "icon")},
                            {"banner", text_or_null(guild, "banner")}};
    const Json channels = service.channels(community_id);
    std::map<std::string, std::string> names;
    // All names are gathered before any entry is built, because a child may be listed ahead of its
    // parent. A channel with parent_id "10" gets parent "Info" even if category "10", named
    // "Info", comes later in the list.
    for (const auto& c : channels) names[c.value("id", "")] = c.value("name", "");
    out["channels"] = Json::array();
    for (const auto& c : channels) {
        const Json parent_id = text_or_null(c, "parent_id");
        Json entry{{"id", c.value("id", "")},
                   {"name", c.value("name", "")},
                   {"type", c.value("type", 0)},
                   {"parent", parent_id.is_string() && names.contains(parent_id.get<std::string>())
                                  ? Json(names[parent_id.get<std::string>()])
                                  : Json(nullptr)},
                   {"topic", text_or_null(c, "topic")},
                   {"permission_overwrites", c.value("permission_overwrites", Json::array())}};
        Json messages = Json::array();
        // Messages keep the order in which the service returns them.
        for (const auto& m : service.messages(c.value("id", ""))) messages.push_back(message_entry(m));
        entry["messages"] = std::move(messages);
        out["channels"].push_back(std::move(entry));
    }
    out["roles"] = Json::array();
    for (const auto& r : service.roles(community_id)) {
        out["roles"].push_back(Json{{"id", r.value("id", "")},
                                    {"name", r.value("name", "")},
                                    {"color", r.value("color", 0)},
                                    {"hoist", r.value("hoist", false)},
                                    {"mentionable", r.value("mentionable", false)},
                                    {"permissions", text_or_null(r, "permissions")}});
    }
    out["emojis"] = Json::array();
    for (const auto& e : service.emojis(community_id))
        out["emojis"].push_back(Json{{"id", e.value("id", "")}, {"name", e.value("name", "")}, {"animated", e.value("animated", false)}});
    out["stickers"] = Json::array();
    for (const auto& s : service.stickers(community_id))
        out["stickers"].push_back(Json{{"id", s.value("id", "")}, {"name", s.value("name", "")}});
    return out;
}

// Expects a document shaped as dump_target builds it: operator[] on a const Json requires the key
// to exist.
std::string summarize(const Json& dump) {
    std::size_t categories = 0, channels = 0, overwrites = 0, messages = 0, by_webhook = 0;
    for (const auto& c : dump["channels"]) {
        (c["type"] == 4 ? categories : channels) += 1;
        // Overwrites and messages are summed over categories too, not just over channels. A
        // category with 2 overwrites and a channel with 1 print as "3 permission overwrites".
        overwrites += c["permission_overwrites"].size();
        messages += c["messages"].size();
        // Counts a subset of `messages`, shown in brackets after the total.
        for (const auto& m : c["messages"]) by_webhook += m["webhook"].get<bool>() ? 1 : 0;
    }
    const auto& community = dump["community"];
    // The name may be null, and get<std::string>() would throw on that.
    const std::string name = community["name"].is_string() ? community["name"].get<std::string>() : std::string("?");
    return fmt::format(
        "Target community \"{}\": {}, {} ({}), {}, {}, {}\n"
        "  {} ({} through a webhook); icon {}, banner {}\n",
        name, plural(categories, "category", "categories"), plural(channels, "channel", "channels"),
        plural(overwrites, "permission overwrite", "permission overwrites"), plural(dump["roles"].size(), "role", "roles"),
        plural(dump["emojis"].size(), "emoji", "emojis"), plural(dump["stickers"].size(), "sticker", "stickers"),
        plural(messages, "message", "messages"), by_webhook, community["icon"].is_string() ? "set" : "none",
        community["banner"].is_string() ? "set" : "none");
}

}  // namespace sandbox::launch
