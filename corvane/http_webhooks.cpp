// Webhook operations of HTTPClient. Routes with the webhook token show it only as "{token}"
// in logs and error texts (see Route::display_url).
#include "corvane/http.hpp"

#include "corvane/request_body.hpp"

namespace corvane {

namespace {

// The keys returned here are the placeholder names of the route templates; renaming "{webhook_id}"
// in a template means renaming it here too.
Route::Params webhook(const Snowflake& webhook_id) {
    return {{"webhook_id", webhook_id.str()}};
}

// Takes the token by value so that callers can move theirs in. After such a call the caller's own
// token string must not be read again.
Route::Params webhook(const Snowflake& webhook_id, std::string token) {
    return {{"webhook_id", webhook_id.str()}, {"token", std::move(token)}};
}

// Builds the body for both modify calls, so the route with the token and the one without accept
// the same changes. The avatar goes to body::put() as received: no image_data_uri() call is made
// here, unlike in HTTPClient::modify_current_user(), so the caller supplies the text to be sent.
Json webhook_changes(const std::optional<std::string>& name, const std::optional<std::string>& avatar,
                     const std::optional<Snowflake>& channel_id) {
    Json payload = Json::object();
    body::put(payload, "name", name);
    body::put(payload, "avatar", avatar);
    body::put_id(payload, "channel_id", channel_id);
    return payload;
}

}  // namespace

net::awaitable<Json> HTTPClient::get_guild_webhooks(Snowflake guild_id) {
    auto route = _route("GET", "/guilds/{guild_id}/webhooks", {{"guild_id", guild_id.str()}});
    co_return co_await request(std::move(route));
}

net::awaitable<Json> HTTPClient::get_channel_webhooks(Snowflake channel_id) {
    auto route = _route("GET", "/channels/{channel_id}/webhooks", {{"channel_id", channel_id.str()}});
    co_return co_await request(std::move(route));
}

// The name is a plain string and so is part of every body built here, even when empty; the avatar
// is optional and handed on as text without an image_data_uri() call.
net::awaitable<Json> HTTPClient::create_webhook(Snowflake channel_id, std::string name,
                                                std::optional<std::string> avatar) {
    Json payload = {{"name", std::move(name)}};
    body::put(payload, "avatar", avatar);
    auto route = _route("POST", "/channels/{channel_id}/webhooks", {{"channel_id", channel_id.str()}});
    co_return co_await request(std::move(route), std::move(payload));
}

net::awaitable<Json> HTTPClient::get_webhook(Snowflake webhook_id) {
    auto route = _route("GET", "/webhooks/{webhook_id}", webhook(webhook_id));
    co_return co_await request(std::move(route));
}

// The token travels as a route parameter and not in a query or body, which lets the route treat it
// separately when it is displayed.
net::awaitable<Json> HTTPClient::get_webhook_with_token(Snowflake webhook_id, std::string token) {
    auto route = _route("GET", "/webhooks/{webhook_id}/{token}", webhook(webhook_id, std::move(token)));
    co_return co_await request(std::move(route));
}

net::awaitable<Json> HTTPClient::modify_webhook(Snowflake webhook_id, std::optional<std::string> name,
                                                std::optional<std::string> avatar,
                                                std::optional<Snowflake> channel_id) {
    auto route = _route("PATCH", "/webhooks/{webhook_id}", webhook(webhook_id));
    co_return co_await request(std::move(route), webhook_changes(name, avatar, channel_id));
}

// Differs from modify_webhook() in the route alone; the body comes from the same helper, so a new
// changeable field belongs in webhook_changes() and in both signatures.
net::awaitable<Json> HTTPClient::modify_webhook_with_token(Snowflake webhook_id, std::string token,
                                                           std::optional<std::string> name,
                                                           std::optional<std::string> avatar,
                                                           std::optional<Snowflake> channel_id) {
    auto route = _route("PATCH", "/webhooks/{webhook_id}/{token}", webhook(webhook_id, std::move(token)));
    co_return co_await request(std::move(route), webhook_changes(name, avatar, channel_id));
}

net::awaitable<void> HTTPClient::delete_webhook(Snowflake webhook_id, std::optional<std::string> reason) {
    auto route = _route("DELETE", "/webhooks/{webhook_id}", webhook(webhook_id));
    // The reason is the fifth argument of request(), so the payload, the argument after it and the
    // query are filled with empty values. The reply is awaited and dropped: the caller learns that
    // the request has finished, and an exception from request() still reaches it.
    co_await request(std::move(route), std::nullopt, std::nullopt, {}, std::move(reason));
}

// Has no reason parameter, unlike delete_webhook(), so request() runs with its defaults after the
// route.
net::awaitable<void> HTTPClient::delete_webhook_with_token(Snowflake webhook_id, std::string token) {
    auto route = _route("DELETE", "/webhooks/{webhook_id}/{token}", webhook(webhook_id, std::move(token)));
    co_await request(std::move(route));
}

// Content, embeds, username and avatar_url are handed to body::put() one by one, with no check
// here that at least one is given. The embeds must already be JSON, for example an array of
// Embed::to_dict() results.
net::awaitable<Json> HTTPClient::execute_webhook(Snowflake webhook_id, std::string token,
                                                 std::optional<std::string> content, std::optional<Json> embeds,
                                                 std::optional<std::string> username,
                                                 std::optional<std::string> avatar_url, bool wait) {
    Json payload = Json::object();
    body::put(payload, "content", content);
    body::put(payload, "embeds", embeds);
    body::put(payload, "username", username);
    body::put(payload, "avatar_url", avatar_url);
    net::QueryParams query;
    // With wait false the query stays empty; "wait=false" is not sent.
    if (wait) query.emplace_back("wait", "true");
    auto route = _route("POST", "/webhooks/{webhook_id}/{token}", webhook(webhook_id, std::move(token)));
    // Must be set before the next statement moves the route into request(); set later, it would
    // change a moved-from object and request() would not see it. The other webhook routes leave
    // this flag at its default.
    route.creates_message = true;
    co_return co_await request(std::move(route), std::move(payload), std::nullopt, std::move(query));
}

}  // namespace corvane
