// Messages of a channel: post (JSON or multipart upload), read, page, edit, delete.
#include "sandbox/corvane/routes.hpp"

#include <algorithm>
#include <charconv>

#include "sandbox/corvane/embed_limits.hpp"
#include "sandbox/corvane/messages.hpp"

namespace sandbox::corvane {

namespace {

// Handles the messages of one channel, from posting to deletion. Posting hands the parsed payload
// and files to post_message, while the other handlers work directly on ch.messages, which is kept
// oldest first. Paging compares ids as numbers, with as_number() for stored ids and the stricter
// query_id() for request parameters, where 0 stands for no bound. Edit and delete emit their event
// after the store has changed.
std::uint64_t as_number(const std::string& id) {
    std::uint64_t v = 0;
    std::from_chars(id.data(), id.data() + id.size(), v);
    return v;
}

// Returns 0 for an absent or empty parameter. Otherwise the whole text must be a number that fits
// 64 bits: "12a" fails because parsing stops before the end, and an oversized value fails through
// ec.
std::uint64_t query_id(Call& c, const char* name) {
    auto v = c.query(name);
    if (!v || v->empty()) return 0;
    std::uint64_t n = 0;
    const auto [p, ec] = std::from_chars(v->data(), v->data() + v->size(), n);
    if (ec != std::errc{} || p != v->data() + v->size()) throw invalid_field(name, "Value is not a snowflake.");
    return n;
}

}  // namespace

void add_message_routes(Router& r) {
    r.add("POST", "/channels/{channel_id}/messages", [](Call& c) {
        ChannelRecord& ch = c.channel(c.param("channel_id"));
        std::vector<FormPart> files;
        // Must run before post_message, because it also fills files from the request.
        const Json payload = read_message_payload(c, files);
        return reply(200, post_message(c, ch, payload, c.store.bot_user, files));
    });

    r.add("GET", "/channels/{channel_id}/messages", [](Call& c) {
        ChannelRecord& ch = c.channel(c.param("channel_id"));
        long long limit = 50;
        if (auto l = c.query("limit")) {
            try {
                limit = std::stoll(*l);
            } catch (const std::exception&) {
                // Text that is not a number, or is too large for long long, becomes -1 so that it
                // gets the same 400 as an out-of-range limit.
                limit = -1;
            }
            if (limit < 1 || limit > 100) throw invalid_field("limit", "Must be between 1 and 100.");
        }
        const auto before = query_id(c, "before");
        const auto after = query_id(c, "after");
        std::vector<const Json*> picked;
        for (const auto& m : ch.messages) {
            const auto id = as_number(m["id"].get<std::string>());
            // Both bounds are exclusive, and the leading test skips a bound that was not given.
            if (before && id >= before) continue;
            if (after && id <= after) continue;
            picked.push_back(&m);
        }
        // Oldest first here; "after" keeps the oldest of the range, otherwise the newest.
        const auto n = std::min<std::size_t>(picked.size(), static_cast<std::size_t>(limit));
        // With ids 10 to 50 in tens and limit 2, after=10 picks 20, 30, 40, 50 and keeps 20 and
        // 30, so a client can walk forward without gaps. before=50 picks 10 to 40 and keeps 30 and
        // 40.
        if (after && !before) picked.resize(n);
        else picked.erase(picked.begin(), picked.end() - static_cast<std::ptrdiff_t>(n));
        Json out = Json::array();
        // Walks backwards so that the reply is newest first whichever end was kept: 20 and 30 go
        // out as 30, 20.
        for (auto it = picked.rbegin(); it != picked.rend(); ++it) out.push_back(**it);
        return reply(200, out);
    });

    r.add("GET", "/channels/{channel_id}/messages/{message_id}", [](Call& c) {
        ChannelRecord& ch = c.channel(c.param("channel_id"));
        return reply(200, find_by_id(ch.messages, c.param("message_id"), "message"));
    });

    r.add("PATCH", "/channels/{channel_id}/messages/{message_id}", [](Call& c) {
        ChannelRecord& ch = c.channel(c.param("channel_id"));
        Json& m = find_by_id(ch.messages, c.param("message_id"), "message");
        if (m["author"]["id"] != c.store.bot_user["id"])
            throw ApiError(403, "CANNOT_EDIT_OTHER_USER_MESSAGE", "Cannot edit a message authored by another user");
        const Json body = c.json_body();
        auto content = text_member(body, "content", 0, c.options.max_content_length);
        if (body.contains("embeds") && !body["embeds"].is_array()) throw invalid_field("embeds", "Must be an array.");
        if (body.contains("embeds")) check_embed_limits(body["embeds"]);
        // Changes start only here, after the author, content and embed checks, so a rejected edit
        // leaves the message as it was. A key missing from the body keeps its old value.
        if (content) m["content"] = *content;
        if (body.contains("embeds")) m["embeds"] = body["embeds"];
        m["edited_timestamp"] = iso_timestamp(now_unix_ms());
        c.store.emit("MESSAGE_UPDATE", m, ch.guild_id());
        return reply(200, m);
    });

    r.add("DELETE", "/channels/{channel_id}/messages/{message_id}", [](Call& c) {
        ChannelRecord& ch = c.channel(c.param("channel_id"));
        const std::string id = c.param("message_id");
        // Called only to reject an unknown message, since erase_if would silently remove nothing
        // and the event would still go out.
        find_by_id(ch.messages, id, "message");
        std::erase_if(ch.messages, [&](const Json& m) { return m["id"] == id; });
        // Reactions are kept in the channel under the message id, not only inside the message, so
        // they have to be dropped separately.
        ch.reactions.erase(id);
        c.store.emit("MESSAGE_DELETE", Json{{"id", id}, {"channel_id", ch.id()}, {"guild_id", ch.guild_id()}},
                     ch.guild_id());
        return no_content();
    });
}

}  // namespace sandbox::corvane
