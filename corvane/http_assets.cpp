// Custom emoji and sticker operations of HTTPClient.
#include "corvane/http.hpp"

#include "corvane/image_data.hpp"
#include "corvane/request_body.hpp"

namespace corvane {

namespace {

// Builds the body that emoji and sticker creation have in common. `image` is only read, so a
// reference will do: the function finishes before the calling coroutine can suspend.
Json asset_body(std::string name, const std::string& image, const std::optional<std::vector<Snowflake>>& roles) {
    // Pairs whose first element is a string make nlohmann build an object here, not an array of
    // arrays. The ordered type keeps the insertion order, so "name" precedes "image".
    Json payload = {{"name", std::move(name)}, {"image", image_data_uri(image, ImageKinds::PNG_JPEG_GIF_WEBP)}};
    // An absent list leaves the key out, while a list that is present but empty still writes
    // "roles".
    if (roles) payload["roles"] = body::id_texts(*roles);
    return payload;
}

}  // namespace

net::awaitable<Json> HTTPClient::get_guild_emojis(Snowflake guild_id) {
    auto route = _route("GET", "/guilds/{guild_id}/emojis", {{"guild_id", guild_id.str()}});
    co_return co_await request(std::move(route));
}

// Both ids are path parameters, so there is no body or query to build.
net::awaitable<Json> HTTPClient::get_guild_emoji(Snowflake guild_id, Snowflake emoji_id) {
    auto route = _route("GET", "/guilds/{guild_id}/emojis/{emoji_id}",
                        {{"guild_id", guild_id.str()}, {"emoji_id", emoji_id.str()}});
    co_return co_await request(std::move(route));
}

// The payload is complete before the request starts, and retries therefore reuse one encoded
// image.
net::awaitable<Json> HTTPClient::create_guild_emoji(Snowflake guild_id, std::string name, std::string image,
                                                    std::optional<std::vector<Snowflake>> roles,
                                                    std::optional<std::string> reason) {
    auto route = _route("POST", "/guilds/{guild_id}/emojis", {{"guild_id", guild_id.str()}});
    // The std::nullopt and {} fill the form and query positions, so that `reason` lands in the
    // fifth parameter. `image` is passed without a move because asset_body encodes it into a new
    // text.
    co_return co_await request(std::move(route), asset_body(std::move(name), image, roles), std::nullopt, {},
                               std::move(reason));
}

// The reply body is dropped, but co_await still lets errors through.
net::awaitable<void> HTTPClient::delete_guild_emoji(Snowflake guild_id, Snowflake emoji_id,
                                                    std::optional<std::string> reason) {
    auto route = _route("DELETE", "/guilds/{guild_id}/emojis/{emoji_id}",
                        {{"guild_id", guild_id.str()}, {"emoji_id", emoji_id.str()}});
    co_await request(std::move(route), std::nullopt, std::nullopt, {}, std::move(reason));
}

net::awaitable<Json> HTTPClient::get_guild_stickers(Snowflake guild_id) {
    auto route = _route("GET", "/guilds/{guild_id}/stickers", {{"guild_id", guild_id.str()}});
    co_return co_await request(std::move(route));
}

net::awaitable<Json> HTTPClient::get_guild_sticker(Snowflake guild_id, Snowflake sticker_id) {
    auto route = _route("GET", "/guilds/{guild_id}/stickers/{sticker_id}",
                        {{"guild_id", guild_id.str()}, {"sticker_id", sticker_id.str()}});
    co_return co_await request(std::move(route));
}

// Differs from create_guild_emoji in its path alone: the body comes from the same asset_body, so a
// change there alters both operations.
net::awaitable<Json> HTTPClient::create_guild_sticker(Snowflake guild_id, std::string name, std::string image,
                                                      std::optional<std::vector<Snowflake>> roles,
                                                      std::optional<std::string> reason) {
    auto route = _route("POST", "/guilds/{guild_id}/stickers", {{"guild_id", guild_id.str()}});
    co_return co_await request(std::move(route), asset_body(std::move(name), image, roles), std::nullopt, {},
                               std::move(reason));
}

// The route is moved because request takes it by value; it is not usable afterwards.
net::awaitable<void> HTTPClient::delete_guild_sticker(Snowflake guild_id, Snowflake sticker_id,
                                                      std::optional<std::string> reason) {
    auto route = _route("DELETE", "/guilds/{guild_id}/stickers/{sticker_id}",
                        {{"guild_id", guild_id.str()}, {"sticker_id", sticker_id.str()}});
    co_await request(std::move(route), std::nullopt, std::nullopt, {}, std::move(reason));
}

}  // namespace corvane
