/*
 * Turns the store's records into the JSON the API returns, and makes and checks the signed
 * attachment links that this JSON carries. Message rendering draws on the other renderers: authors
 * and mentions become whole user objects, files get fresh signed URLs, and a message's thread is
 * rendered as a channel. Times are mostly not stored but worked out from the ids. Nothing here
 * changes the store; every reply is built anew.
 */
#include "sandbox/discord/render.hpp"

#include <fmt/chrono.h>
#include <fmt/format.h>

#include <chrono>
#include <cmath>
#include <functional>

#include "net/clock.hpp"
#include "net/url.hpp"

namespace sandbox::discord {

namespace {

// Added to the millisecond count in an id's upper bits to give Unix milliseconds.
constexpr std::uint64_t EPOCH_MS = 1420070400000ULL;
// Only the stand-in knows it: it makes signatures unguessable for the client under test.
const std::string SIGNING_SALT = "stand-in attachment signing salt";

double clock_seconds() { return std::chrono::duration<double>(net::Clock::now().time_since_epoch()).count(); }

// Covers the path and the expiry text, but not `is`. std::hash need only agree with itself within
// one run of the program, so a link made in an earlier run may not check out later. Zero padding
// keeps the result at 16 digits.
std::string signature(const std::string& path, const std::string& ex) {
    return fmt::format("{:016x}", std::hash<std::string>{}(SIGNING_SALT + path + "|" + ex));
}

Json render_attachment(Id channel_id, const StoredAttachment& a, const UrlSigner& signer) {
    auto url = signer.sign(channel_id, a);
    return Json{{"id", std::to_string(a.id)},   {"filename", a.filename},
                {"size", a.data.size()},        {"url", url},
                {"proxy_url", url},             {"content_type", a.content_type}};
}

Json attachments(Id channel_id, const std::vector<StoredAttachment>& list, const UrlSigner& signer) {
    Json out = Json::array();
    for (const auto& a : list) out.push_back(render_attachment(channel_id, a, signer));
    return out;
}

}  // namespace

// The signed path begins at /attachments and holds the file name percent-encoded; cdn_base is not
// part of it. Whoever calls valid must pass the path in that same form.
std::string UrlSigner::sign(Id channel_id, const StoredAttachment& a) const {
    auto path = fmt::format("/attachments/{}/{}/{}", channel_id, a.id, net::percent_encode(a.filename));
    // Whole seconds in hex, counted on net::Clock. They can only be judged against that same
    // clock, as valid does.
    auto ex = fmt::format("{:x}", static_cast<std::uint64_t>(clock_seconds() + ttl_seconds));
    auto is = fmt::format("{:x}", static_cast<std::uint64_t>(clock_seconds()));
    return fmt::format("{}{}?ex={}&is={}&hm={}&", cdn_base, path, ex, is, signature(path, ex));
}

// The signature is compared first, against `ex` as text, so a changed expiry fails even if it lies
// ahead. An `ex` of "64" means 100 and holds while the clock reads less than 100 seconds.
bool UrlSigner::valid(const std::string& path, const std::string& ex, const std::string& hm) const {
    if (ex.empty() || hm != signature(path, ex)) return false;
    std::uint64_t expiry = 0;
    try {
        // stoull throws when there are no digits or the number is too large; both count as an
        // invalid link.
        expiry = std::stoull(ex, nullptr, 16);
    } catch (const std::exception&) {
        return false;
    }
    return clock_seconds() < static_cast<double>(expiry);
}

// The bits above the lowest 22 are milliseconds since EPOCH_MS. Id 4194304000 gives 1000, hence
// 2015-01-01T00:00:01.000000+00:00. The fixed width matters: archived threads are compared and
// sorted by this text.
std::string iso_time_of(Id snowflake) {
    auto ms = (snowflake >> 22) + EPOCH_MS;
    std::chrono::sys_seconds secs{std::chrono::seconds(ms / 1000)};
    return fmt::format("{:%Y-%m-%dT%H:%M:%S}.{:03d}000+00:00", secs, ms % 1000);
}

Json render_user(const Store& store, Id user_id) {
    auto it = store.users.find(user_id);
    if (it != store.users.end()) {
        // Works on a copy, so the defaults filled in below never reach the stored user.
        Json u = it->second;
        u["id"] = std::to_string(user_id);
        if (!u.contains("discriminator")) u["discriminator"] = "0";
        if (!u.contains("avatar")) u["avatar"] = nullptr;
        if (!u.contains("global_name")) u["global_name"] = nullptr;
        return u;
    }
    // An id the store does not know still gives a full user object, so messages by unknown authors
    // can be rendered.
    return Json{{"id", std::to_string(user_id)}, {"username", "Deleted User"}, {"discriminator", "0000"},
                {"global_name", nullptr}, {"avatar", nullptr}};
}

Json render_channel(const StoredChannel& c) {
    Json j{{"id", std::to_string(c.id)}, {"type", c.type}, {"guild_id", std::to_string(c.guild_id)}, {"name", c.name}};
    j["parent_id"] = c.parent_id ? Json(std::to_string(*c.parent_id)) : Json(nullptr);
    // Threads carry thread_metadata and applied tags in place of position, topic, overwrites and
    // the other fields of ordinary channels.
    if (!c.is_thread()) {
        j["position"] = c.position;
        j["topic"] = c.topic ? Json(*c.topic) : Json(nullptr);
        j["permission_overwrites"] = c.permission_overwrites;
        j["nsfw"] = c.nsfw;
        if (c.type == 2 || c.type == 13) {
            j["bitrate"] = c.bitrate;
            j["user_limit"] = c.user_limit;
        }
        if (!c.available_tags.empty()) j["available_tags"] = c.available_tags;
    } else {
        j["thread_metadata"] = Json{{"archived", c.archived},
                                    {"archive_timestamp", archive_time_of(c)},
                                    {"auto_archive_duration", 10080},
                                    {"locked", false}};
        if (!c.applied_tags.empty()) j["applied_tags"] = c.applied_tags;
    }
    if (!c.messages.empty()) j["last_message_id"] = std::to_string(c.messages.back().id);
    return j;
}

std::string archive_time_of(const StoredChannel& c) {
    // Falls back from the explicit time to that of the last message, then to the thread's own
    // creation time, so there is a time even for an empty thread.
    if (c.archive_timestamp) return *c.archive_timestamp;
    return iso_time_of(c.messages.empty() ? c.id : c.messages.back().id);
}

Json render_guild(const StoredGuild& g) {
    Json j{{"id", std::to_string(g.id)}, {"name", g.name}};
    j["icon"] = g.icon ? Json(*g.icon) : Json(nullptr);
    j["banner"] = g.banner ? Json(*g.banner) : Json(nullptr);
    j["owner_id"] = "1";
    j["roles"] = g.roles;
    j["emojis"] = g.emojis;
    j["stickers"] = g.stickers;
    j["features"] = Json::array();
    return j;
}

Json render_message(const Store& store, const StoredChannel& channel, const StoredMessage& m, const UrlSigner& signer,
                    bool content) {
    // A lasting empty list lets the conditionals below pick a list by reference, without copying
    // the attachments.
    static const std::vector<StoredAttachment> none;
    Json j{{"id", std::to_string(m.id)},        {"type", m.type},
           {"channel_id", std::to_string(channel.id)}, {"content", content ? m.content : std::string()},
           {"author", render_user(store, m.author_id)},
           {"attachments", attachments(channel.id, content ? m.attachments : none, signer)},
           {"embeds", content ? m.embeds : Json::array()}, {"mentions", Json::array()},
           {"timestamp", iso_time_of(m.id)},     {"edited_timestamp", nullptr},
           {"flags", m.flags},                   {"pinned", false}};
    // Without the message content intent Discord empties the embeds, not the stickers.
    if (!m.sticker_items.empty()) j["sticker_items"] = m.sticker_items;
    if (m.message_reference) j["message_reference"] = *m.message_reference;
    // Whom the content mentions, whole users as Discord sends them; ids only for roles.
    Json mentions = Json::array();
    for (Id user : m.mentions) mentions.push_back(render_user(store, user));
    // Replaces the empty array set when the object was built.
    j["mentions"] = std::move(mentions);
    Json roles = Json::array();
    for (Id role : m.mention_roles) roles.push_back(std::to_string(role));
    j["mention_roles"] = std::move(roles);
    if (m.poll) j["poll"] = *m.poll;
    // The snapshot's files are signed under the forwarding channel's id, and the CDN lookup
    // searches snapshots in that channel to match. The timestamp also comes from the forwarding
    // message.
    if (!m.snapshots.empty()) {
        Json snaps = Json::array();
        for (const auto& s : m.snapshots) {
            // A snapshot keeps the forwarded message's content and files but never its author.
            snaps.push_back(Json{{"message", Json{{"type", 0},
                                                  {"content", content ? s.content : std::string()},
                                                  {"embeds", Json::array()},
                                                  {"attachments", attachments(channel.id, content ? s.attachments : none, signer)},
                                                  {"timestamp", iso_time_of(m.id)},
                                                  {"edited_timestamp", nullptr},
                                                  {"flags", 0}}}});
        }
        j["message_snapshots"] = std::move(snaps);
    }
    if (const auto* thread = store.thread_of(m.id)) j["thread"] = render_channel(*thread);
    return j;
}

// Computes the message from its index, with nothing stored per message. With first_id 1000 and
// step 10, index 3 has id 1030 and its text ends in " 3". The channel must have `generated` set;
// get_message does the reverse sum.
Json render_generated(const Store& store, const StoredChannel& channel, std::size_t index, bool content) {
    const auto& gen = *channel.generated;
    Id id = gen.first_id + index * gen.step;
    return Json{{"id", std::to_string(id)},
                {"type", 0},
                {"channel_id", std::to_string(channel.id)},
                {"content", content ? fmt::format("{} {}", gen.content, index) : std::string()},
                {"author", render_user(store, gen.author_id)},
                {"attachments", Json::array()},
                {"embeds", Json::array()},
                {"timestamp", iso_time_of(id)},
                {"edited_timestamp", nullptr},
                {"flags", 0}};
}

}  // namespace sandbox::discord
