// Webhooks: managed with the bot's authorization, or through their own token in the path
// (those routes need no Authorization header, the token is the credential).
#include "sandbox/corvane/routes.hpp"

#include "net/headers.hpp"
#include "sandbox/corvane/messages.hpp"

namespace sandbox::corvane {

namespace {

// The id in the path picks the webhook and the token in the path must equal its stored one, else
// the reply is 401. The result refers to the webhook itself, so modify can write through it.
Json& with_token(Call& c) {
    Json& w = c.webhook(c.param("webhook_id"));
    if (w["token"] != c.param("token")) throw ApiError(401, "INVALID_WEBHOOK_TOKEN", "Invalid Webhook Token");
    return w;
}

Json& bot_webhook(Call& c) {
    Json& w = c.webhook(c.param("webhook_id"));
    // The record returned is dropped; the lookup runs for its effect alone, before the caller
    // reads or changes the webhook. with_token does without it.
    c.guild(w["guild_id"].get<std::string>());
    return w;
}

// The checks on name, avatar and channel run before the first write to w, so a rejected request
// leaves the webhook as it was. Keep new checks above the assignments.
Response modify(Call& c, Json& w) {
    const Json body = c.json_body();
    auto name = text_member(body, "name", 1, 80);
    Json avatar = w["avatar"];
    if (body.contains("avatar")) avatar = image_member(c.store, body["avatar"], "avatar", false);
    ChannelRecord* move_to = nullptr;
    // An absent or empty channel_id means no move. A move stays within the guild, so the webhook's
    // guild_id needs no update.
    if (auto ch = id_member(body, "channel_id"); ch && !ch->empty()) {
        move_to = &c.channel(*ch);
        if (move_to->guild_id() != w["guild_id"]) throw invalid_field("channel_id", "Not a channel of this community.");
    }
    if (name) w["name"] = *name;
    w["avatar"] = avatar;
    if (move_to) w["channel_id"] = move_to->id();
    // Sent after the writes, so the event of a moved webhook names its new channel.
    c.store.emit("WEBHOOKS_UPDATE", Json{{"guild_id", w["guild_id"]}, {"channel_id", w["channel_id"]}},
                 w["guild_id"].get<std::string>());
    return reply(200, w);
}

Response remove(Call& c, const Json& w) {
    // The event and the id are copied out first because w refers to an element of the list that is
    // erased from; after erase_if it must not be read.
    const Json event{{"guild_id", w["guild_id"]}, {"channel_id", w["channel_id"]}};
    const std::string id = w["id"].get<std::string>();
    std::erase_if(c.store.webhooks, [&](const Json& x) { return x["id"] == id; });
    c.store.emit("WEBHOOKS_UPDATE", event, event["guild_id"].get<std::string>());
    return no_content();
}

}  // namespace

void add_webhook_routes(Router& r) {
    r.add("GET", "/guilds/{guild_id}/webhooks", [](Call& c) {
        GuildRecord& g = c.guild(c.param("guild_id"));
        Json out = Json::array();
        for (const auto& w : c.store.webhooks)
            if (w["guild_id"] == g.object["id"]) out.push_back(w);
        return reply(200, out);
    });

    r.add("GET", "/channels/{channel_id}/webhooks", [](Call& c) {
        ChannelRecord& ch = c.channel(c.param("channel_id"));
        Json out = Json::array();
        for (const auto& w : c.store.webhooks)
            if (w["channel_id"] == ch.object["id"]) out.push_back(w);
        return reply(200, out);
    });

    r.add("POST", "/channels/{channel_id}/webhooks", [](Call& c) {
        ChannelRecord& ch = c.channel(c.param("channel_id"));
        const Json body = c.json_body();
        auto name = text_member(body, "name", 1, 80);
        if (!name) throw invalid_field("name", "This field is required.");
        Json avatar = body.contains("avatar") ? image_member(c.store, body["avatar"], "avatar", false) : Json(nullptr);
        // Comes after the body checks, so a category request without a name gets the name error
        // and not this one.
        if (ch.object["type"] == 4) throw ApiError(400, "INVALID_CHANNEL_TYPE", "Webhooks cannot be created on categories");
        const Json w = c.store.add_webhook(ch, *name, std::move(avatar));
        c.store.emit("WEBHOOKS_UPDATE", Json{{"guild_id", w["guild_id"]}, {"channel_id", w["channel_id"]}}, ch.guild_id());
        return reply(200, w);
    });

    r.add("GET", "/webhooks/{webhook_id}", [](Call& c) { return reply(200, bot_webhook(c)); });
    r.add("PATCH", "/webhooks/{webhook_id}", [](Call& c) { return modify(c, bot_webhook(c)); });
    r.add("DELETE", "/webhooks/{webhook_id}", [](Call& c) { return remove(c, bot_webhook(c)); });

    // The trailing false exempts these routes from the bot token check in Service::Impl::route,
    // which leaves with_token to check the caller.
    r.add("GET", "/webhooks/{webhook_id}/{token}", [](Call& c) { return reply(200, with_token(c)); }, false);
    r.add("PATCH", "/webhooks/{webhook_id}/{token}", [](Call& c) { return modify(c, with_token(c)); }, false);
    r.add("DELETE", "/webhooks/{webhook_id}/{token}", [](Call& c) { return remove(c, with_token(c)); }, false);

    r.add(
        "POST", "/webhooks/{webhook_id}/{token}",
        [](Call& c) {
            const Json w = with_token(c);
            ChannelRecord& ch = c.channel(w["channel_id"].get<std::string>());
            std::vector<FormPart> files;
            const Json payload = read_message_payload(c, files);
            // Overrides the name for this one message. The stored webhook keeps its own name,
            // which is used when username is absent.
            auto username = text_member(payload, "username", 1, 80);
            if (payload.contains("avatar_url") && !payload["avatar_url"].is_string() && !payload["avatar_url"].is_null())
                throw invalid_field("avatar_url", "Must be a URL.");
            Json author{{"id", w["id"]},
                        {"username", username.value_or(w["name"].get<std::string>())},
                        {"discriminator", "0000"},
                        {"global_name", nullptr},
                        {"avatar", nullptr},
                        {"bot", true}};
            const Json m = post_message(c, ch, payload, std::move(author), files, w["id"]);
            // The message is posted either way; wait decides whether the reply carries it. "True"
            // and "TRUE" count as true, while wait=1 or no wait gives the empty reply.
            if (net::iequals(c.query("wait").value_or(""), "true")) return reply(200, m);
            return no_content();
        },
        false);
}

}  // namespace sandbox::corvane
