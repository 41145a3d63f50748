// Community, member and role operations of HTTPClient.
#include "corvane/http.hpp"

#include "corvane/image_data.hpp"
#include "corvane/request_body.hpp"

namespace corvane {

namespace {

// Named `guild` and `member` for what they identify; their keys must match the brace names in the
// templates of this file.
Route::Params guild(const Snowflake& guild_id) {
    return {{"guild_id", guild_id.str()}};
}

// Callers that need a third id, as the role operations do, add it to the returned map.
Route::Params member(const Snowflake& guild_id, const Snowflake& user_id) {
    return {{"guild_id", guild_id.str()}, {"user_id", user_id.str()}};
}

}  // namespace

net::awaitable<Json> HTTPClient::get_guild(Snowflake guild_id) {
    auto route = _route("GET", "/guilds/{guild_id}", guild(guild_id));
    co_return co_await request(std::move(route));
}

net::awaitable<Json> HTTPClient::get_guild_channels(Snowflake guild_id) {
    auto route = _route("GET", "/guilds/{guild_id}/channels", guild(guild_id));
    co_return co_await request(std::move(route));
}

// Creation is the one operation here on the bare "/guilds" path, so no parameters are passed to
// _route.
net::awaitable<Json> HTTPClient::create_guild(std::string name, std::optional<std::string> icon) {
    Json payload = {{"name", name}};
    // Skips an empty icon, so image_data_uri gets at least one byte to look at. It also passes a
    // set of kinds that includes GIF, unlike modify_guild.
    if (icon && !icon->empty()) payload["icon"] = image_data_uri(*icon, ImageKinds::PNG_JPEG_GIF);
    auto route = _route("POST", "/guilds");
    co_return co_await request(std::move(route), std::move(payload));
}

// Offers no audit-log reason, in contrast to the member removals below.
net::awaitable<void> HTTPClient::delete_guild(Snowflake guild_id) {
    auto route = _route("DELETE", "/guilds/{guild_id}", guild(guild_id));
    co_await request(std::move(route));
}

net::awaitable<Json> HTTPClient::modify_guild(Snowflake guild_id, std::optional<std::string> name,
                                              std::optional<std::string> icon, Json extra) {
    // An object from the start, so that a call naming no change still sends a JSON object and not
    // null.
    Json payload = Json::object();
    body::put(payload, "name", name);
    // Only PNG and JPEG are told apart here: a GIF icon goes out labelled image/png.
    if (icon) payload["icon"] = image_data_uri(*icon, ImageKinds::PNG_JPEG);
    // Comes after the named members, so the merge works on a payload that already has them.
    body::merge_extra(payload, extra);
    auto route = _route("PATCH", "/guilds/{guild_id}", guild(guild_id));
    co_return co_await request(std::move(route), std::move(payload));
}

net::awaitable<Json> HTTPClient::create_guild_channel(Snowflake guild_id, std::string name, int type,
                                                      std::optional<std::string> topic, std::optional<int> bitrate,
                                                      std::optional<int> user_limit, std::optional<int> position,
                                                      std::optional<Snowflake> parent_id, bool nsfw, Json extra) {
    // These three members are part of each request, whatever the caller left at its default; the
    // optional ones follow below.
    Json payload = {{"name", name}, {"type", type}, {"nsfw", nsfw}};
    body::put(payload, "topic", topic);
    body::put(payload, "bitrate", bitrate);
    body::put(payload, "user_limit", user_limit);
    body::put(payload, "position", position);
    body::put_id(payload, "parent_id", parent_id);
    body::merge_extra(payload, extra);
    auto route = _route("POST", "/guilds/{guild_id}/channels", guild(guild_id));
    co_return co_await request(std::move(route), std::move(payload));
}

net::awaitable<Json> HTTPClient::get_guild_member(Snowflake guild_id, Snowflake user_id) {
    auto route = _route("GET", "/guilds/{guild_id}/members/{user_id}", member(guild_id, user_id));
    co_return co_await request(std::move(route));
}

// One request for one page. `limit` is turned into text as given, so a value out of the service's
// range is left to the service to answer.
net::awaitable<Json> HTTPClient::get_guild_members(Snowflake guild_id, int limit, std::optional<Snowflake> after) {
    net::QueryParams query{{"limit", std::to_string(limit)}};
    // An engaged optional with an empty id counts as no cursor, so "after" does not go out with an
    // empty value.
    if (after && after->nonempty()) query.emplace_back("after", after->str());
    auto route = _route("GET", "/guilds/{guild_id}/members", guild(guild_id));
    co_return co_await request(std::move(route), std::nullopt, std::nullopt, std::move(query));
}

net::awaitable<void> HTTPClient::add_guild_member_role(Snowflake guild_id, Snowflake user_id, Snowflake role_id,
                                                       std::optional<std::string> reason) {
    auto params = member(guild_id, user_id);
    // Completes the pair from member() with the third placeholder of this path.
    params["role_id"] = role_id.str();
    auto route = _route("PUT", "/guilds/{guild_id}/members/{user_id}/roles/{role_id}", std::move(params));
    co_await request(std::move(route), std::nullopt, std::nullopt, {}, std::move(reason));
}

// Same path as add_guild_member_role: PUT gives the role, DELETE takes it away. Keep the two
// templates in step.
net::awaitable<void> HTTPClient::remove_guild_member_role(Snowflake guild_id, Snowflake user_id, Snowflake role_id,
                                                          std::optional<std::string> reason) {
    auto params = member(guild_id, user_id);
    params["role_id"] = role_id.str();
    auto route = _route("DELETE", "/guilds/{guild_id}/members/{user_id}/roles/{role_id}", std::move(params));
    co_await request(std::move(route), std::nullopt, std::nullopt, {}, std::move(reason));
}

// Deletes the membership itself, under "/members"; a ban uses "/bans" for the same two ids.
net::awaitable<void> HTTPClient::kick_guild_member(Snowflake guild_id, Snowflake user_id,
                                                   std::optional<std::string> reason) {
    auto route = _route("DELETE", "/guilds/{guild_id}/members/{user_id}", member(guild_id, user_id));
    co_await request(std::move(route), std::nullopt, std::nullopt, {}, std::move(reason));
}

// The two ids go into the path, while the amounts of messages to delete form an optional body.
net::awaitable<void> HTTPClient::ban_guild_member(Snowflake guild_id, Snowflake user_id, int delete_message_days,
                                                  int delete_message_seconds, std::optional<std::string> reason) {
    Json members = Json::object();
    // Zero and negative amounts are dropped. Days 1 with seconds 0 gives {"delete_message_days":
    // 1}; if both are positive, both are sent, as nothing here chooses between them.
    if (delete_message_days > 0) members["delete_message_days"] = delete_message_days;
    if (delete_message_seconds > 0) members["delete_message_seconds"] = delete_message_seconds;
    // Nothing to say means no body at all, and so no content type either.
    std::optional<Json> payload;
    // Stays disengaged when no amount was added, which request tells apart from an empty object.
    if (!members.empty()) payload = std::move(members);
    auto route = _route("PUT", "/guilds/{guild_id}/bans/{user_id}", member(guild_id, user_id));
    co_await request(std::move(route), std::move(payload), std::nullopt, {}, std::move(reason));
}

// Undoes ban_guild_member by deleting the same "/bans" entry.
net::awaitable<void> HTTPClient::unban_guild_member(Snowflake guild_id, Snowflake user_id,
                                                    std::optional<std::string> reason) {
    auto route = _route("DELETE", "/guilds/{guild_id}/bans/{user_id}", member(guild_id, user_id));
    co_await request(std::move(route), std::nullopt, std::nullopt, {}, std::move(reason));
}

net::awaitable<Json> HTTPClient::timeout_guild_member(Snowflake guild_id, Snowflake user_id,
                                                      std::optional<std::string> until,
                                                      std::optional<std::string> reason) {
    Json payload = Json::object();
    // The key is written in both cases, since leaving it out would say nothing about the time-out.
    // Both branches are wrapped in Json because a string and nullptr have no common type for the
    // conditional operator.
    payload["communication_disabled_until"] = until ? Json(*until) : Json(nullptr);
    auto route = _route("PATCH", "/guilds/{guild_id}/members/{user_id}", member(guild_id, user_id));
    co_return co_await request(std::move(route), std::move(payload), std::nullopt, {}, std::move(reason));
}

// Sends a partial change to the same route as timeout_guild_member, but with the time-out as one
// optional member among several.
net::awaitable<Json> HTTPClient::modify_guild_member(
    Snowflake guild_id, Snowflake user_id, std::optional<std::string> nick, std::optional<std::vector<Snowflake>> roles,
    std::optional<bool> mute, std::optional<bool> deaf, std::optional<Snowflake> channel_id,
    std::optional<std::string> communication_disabled_until, std::optional<std::string> reason, Json extra) {
    Json payload = Json::object();
    body::put(payload, "nick", nick);
    // Tests for presence, not for content: an empty vector still writes the key, while an absent
    // one leaves roles out of the request.
    if (roles) payload["roles"] = body::id_texts(*roles);
    body::put(payload, "mute", mute);
    body::put(payload, "deaf", deaf);
    body::put_text(payload, "channel_id", channel_id);
    body::put(payload, "communication_disabled_until", communication_disabled_until);
    body::merge_extra(payload, extra);
    auto route = _route("PATCH", "/guilds/{guild_id}/members/{user_id}", member(guild_id, user_id));
    // The reason is not part of the payload; it goes to request as a separate argument.
    co_return co_await request(std::move(route), std::move(payload), std::nullopt, {}, std::move(reason));
}

net::awaitable<Json> HTTPClient::get_guild_roles(Snowflake guild_id) {
    auto route = _route("GET", "/guilds/{guild_id}/roles", guild(guild_id));
    co_return co_await request(std::move(route));
}

net::awaitable<Json> HTTPClient::create_guild_role(Snowflake guild_id, std::optional<std::string> name,
                                                   std::optional<Snowflake> permissions, long long color, bool hoist,
                                                   bool mentionable, Json extra) {
    // Color, hoist and mentionable are stated in each creation, so a call with defaults sends 0,
    // false and false. Name and permissions are optional and handled separately.
    Json payload = {{"color", color}, {"hoist", hoist}, {"mentionable", mentionable}};
    body::put(payload, "name", name);
    // Goes through put_text so that large bit sets keep their exact digits.
    body::put_text(payload, "permissions", permissions);
    body::merge_extra(payload, extra);
    auto route = _route("POST", "/guilds/{guild_id}/roles", guild(guild_id));
    co_return co_await request(std::move(route), std::move(payload));
}

// Works on optional values throughout, so that hoist false, a real change, differs from hoist not
// given.
net::awaitable<Json> HTTPClient::modify_guild_role(Snowflake guild_id, Snowflake role_id,
                                                   std::optional<std::string> name,
                                                   std::optional<Snowflake> permissions, std::optional<long long> color,
                                                   std::optional<bool> hoist, std::optional<bool> mentionable,
                                                   Json extra) {
    Json payload = Json::object();
    body::put(payload, "name", name);
    body::put_text(payload, "permissions", permissions);
    body::put(payload, "color", color);
    body::put(payload, "hoist", hoist);
    body::put(payload, "mentionable", mentionable);
    // Merging last matches the other operations that take `extra`.
    body::merge_extra(payload, extra);
    auto route = _route("PATCH", "/guilds/{guild_id}/roles/{role_id}",
                        {{"guild_id", guild_id.str()}, {"role_id", role_id.str()}});
    co_return co_await request(std::move(route), std::move(payload));
}

// The reply is awaited but not returned, so a normal return means that request reported no error.
net::awaitable<void> HTTPClient::delete_guild_role(Snowflake guild_id, Snowflake role_id) {
    auto route = _route("DELETE", "/guilds/{guild_id}/roles/{role_id}",
                        {{"guild_id", guild_id.str()}, {"role_id", role_id.str()}});
    co_await request(std::move(route));
}

}  // namespace corvane
