// Users and gateway look-ups of HTTPClient.
#include "corvane/http.hpp"

#include "corvane/image_data.hpp"
#include "corvane/request_body.hpp"

namespace corvane {

// Shares the /gateway/bot request with get_gateway_bot(), so a change to that route or its
// handling changes both calls.
net::awaitable<Json> HTTPClient::get_gateway() {
    co_return co_await get_gateway_bot();
}

// The coroutine frame keeps by-value parameters but holds `this` as a bare pointer, so the
// HTTPClient must stay alive until the awaitable finishes. The same goes for the other coroutines
// here.
net::awaitable<Json> HTTPClient::get_gateway_bot() {
    auto route = _route("GET", "/gateway/bot");
    co_return co_await request(std::move(route));
}

net::awaitable<Json> HTTPClient::get_current_user() {
    auto route = _route("GET", "/users/@me");
    co_return co_await request(std::move(route));
}

net::awaitable<Json> HTTPClient::get_user(Snowflake user_id) {
    auto route = _route("GET", "/users/{user_id}", {{"user_id", user_id.str()}});
    co_return co_await request(std::move(route));
}

net::awaitable<Json> HTTPClient::get_user_profile(Snowflake user_id, std::optional<Snowflake> guild_id) {
    net::QueryParams query;
    // An id that is present but fails nonempty() counts as not given, so no blank "guild_id"
    // parameter is sent.
    if (guild_id && guild_id->nonempty()) query.emplace_back("guild_id", guild_id->str());
    auto route = _route("GET", "/users/{user_id}/profile", {{"user_id", user_id.str()}});
    // The query is the fourth argument of request(); the payload and the argument after it are
    // passed as std::nullopt to reach it.
    co_return co_await request(std::move(route), std::nullopt, std::nullopt, std::move(query));
}

net::awaitable<Json> HTTPClient::get_current_user_guilds() {
    auto route = _route("GET", "/users/@me/guilds");
    co_return co_await request(std::move(route));
}

net::awaitable<Json> HTTPClient::modify_current_user(std::optional<std::string> username,
                                                     std::optional<std::string> avatar,
                                                     std::optional<std::string> banner, Json extra) {
    Json payload = Json::object();
    body::put(payload, "username", username);
    // The argument holds raw image bytes, not a finished URI: bytes starting with "GIF89a" become
    // "data:image/gif;base64,...". An absent avatar leaves the key out of the payload.
    if (avatar) payload["avatar"] = image_data_uri(*avatar, ImageKinds::PNG_JPEG_GIF);
    if (banner) payload["banner"] = image_data_uri(*banner, ImageKinds::PNG_JPEG_GIF);
    // Merged last, so merge_extra() sees a payload that already holds the named fields.
    body::merge_extra(payload, extra);
    auto route = _route("PATCH", "/users/@me");
    co_return co_await request(std::move(route), std::move(payload));
}

}  // namespace corvane
