/*
 * Builds Guild values from service JSON and runs their REST actions. Each action method is a thin,
 * non-coroutine wrapper that copies the client pointer, the guild id and its arguments into a
 * coroutine in the unnamed namespace. That coroutine calls require_client before it dereferences
 * the client, awaits one request and, where a result is expected, converts the reply with the
 * model's from_data, attaching the same client. No action writes to the Guild itself, so its
 * fields keep what was parsed.
 */
#include "corvane/models/guild.hpp"

#include <stdexcept>

#include "corvane/http.hpp"
#include "corvane/models/bound_client.hpp"
#include "corvane/models/cdn.hpp"
#include "corvane/models/json_fields.hpp"
#include "corvane/models/repr.hpp"

namespace corvane {
namespace {

// Returns its argument by reference, so callers keep the reply in a named local that outlives
// their loop. Other kinds, null included, fail here; an object would otherwise be iterated as if
// its member values were list entries.
const Json& as_array(const Json& reply) {
    if (!reply.is_array()) throw std::invalid_argument("Expected a JSON array in the reply");
    return reply;
}

net::awaitable<std::vector<Emoji>> fetch_emojis_impl(std::shared_ptr<HTTPClient> http, std::uint64_t guild_id) {
    require_client(http, "Cannot fetch emojis without HTTPClient");
    Json reply = co_await http->get_guild_emojis(guild_id);
    std::vector<Emoji> out;
    // Passing guild_id stamps each emoji with the guild that was asked for, even when the element
    // itself names none. An empty array gives an empty vector.
    for (const auto& e : as_array(reply)) out.push_back(Emoji::from_data(e, http, guild_id));
    co_return out;
}

net::awaitable<std::vector<Role>> fetch_roles_impl(std::shared_ptr<HTTPClient> http, std::uint64_t guild_id) {
    require_client(http, "Cannot fetch roles without HTTPClient");
    Json reply = co_await http->get_guild_roles(guild_id);
    std::vector<Role> out;
    for (const auto& r : as_array(reply)) out.push_back(Role::from_data(r, http, guild_id));
    co_return out;
}

net::awaitable<Role> create_role_impl(std::shared_ptr<HTTPClient> http, std::uint64_t guild_id,
                                      Guild::CreateRoleArgs args) {
    require_client(http, "Cannot create role without HTTPClient");
    // Converts by hand because the argument is a plain 64-bit number and the request takes a
    // Snowflake. Absent stays absent, while a given 0 is passed on as a Snowflake of 0, so the two
    // remain distinct.
    std::optional<Snowflake> permissions;
    if (args.permissions) permissions = *args.permissions;
    Json reply = co_await http->create_guild_role(guild_id, std::move(args.name),
                                                  std::move(permissions), args.color, args.hoist,
                                                  args.mentionable);
    co_return Role::from_data(reply, http, guild_id);
}

net::awaitable<GuildMember> fetch_member_impl(std::shared_ptr<HTTPClient> http, std::uint64_t guild_id,
                                              Snowflake user_id) {
    require_client(http, "Cannot fetch member without HTTPClient");
    Json reply = co_await http->get_guild_member(guild_id, std::move(user_id));
    // Throws std::invalid_argument when the reply is not an object or has no valid "user". No
    // guild id is handed over because a GuildMember has no field for one.
    co_return GuildMember::from_data(reply, http);
}

net::awaitable<std::vector<GuildMember>> fetch_members_impl(std::shared_ptr<HTTPClient> http,
                                                            std::uint64_t guild_id,
                                                            Guild::FetchMembersArgs args) {
    require_client(http, "Cannot fetch members without HTTPClient");
    // One request per call, with no loop for further pages; `after` is the caller's means of
    // continuing a listing.
    Json reply = co_await http->get_guild_members(guild_id, args.limit, std::move(args.after));
    std::vector<GuildMember> out;
    // One element without a valid user throws and discards the members already converted, so the
    // caller gets the whole list or an exception.
    for (const auto& m : as_array(reply)) out.push_back(GuildMember::from_data(m, http));
    co_return out;
}

net::awaitable<void> kick_impl(std::shared_ptr<HTTPClient> http, std::uint64_t guild_id, Snowflake user_id,
                               std::optional<std::string> reason) {
    require_client(http, "Cannot kick member without HTTPClient");
    co_await http->kick_guild_member(guild_id, std::move(user_id), std::move(reason));
}

net::awaitable<void> ban_impl(std::shared_ptr<HTTPClient> http, std::uint64_t guild_id, Snowflake user_id,
                              Guild::BanArgs args) {
    require_client(http, "Cannot ban member without HTTPClient");
    // Both deletion values are forwarded even at their default of 0; nothing here chooses between
    // days and seconds.
    co_await http->ban_guild_member(guild_id, std::move(user_id), args.delete_message_days,
                                    args.delete_message_seconds, std::move(args.reason));
}

net::awaitable<void> unban_impl(std::shared_ptr<HTTPClient> http, std::uint64_t guild_id, Snowflake user_id,
                                std::optional<std::string> reason) {
    require_client(http, "Cannot unban user without HTTPClient");
    co_await http->unban_guild_member(guild_id, std::move(user_id), std::move(reason));
}

}  // namespace

// Only "id" is mandatory: {"id": "42", "unavailable": true} parses into a guild whose optional
// fields are all absent. A wrong kind also reads as absent, except in owner_id, where malformed
// text such as "abc" throws and costs the whole record.
Guild Guild::from_data(const nlohmann::ordered_json& data, std::shared_ptr<HTTPClient> http) {
    using namespace detail;
    Guild g;
    g.id = required_snowflake(data, "id");
    g.name = optional_text(data, "name");
    g.icon = optional_text(data, "icon");
    g.owner_id = optional_snowflake(data, "owner_id");
    g.member_count = optional_integer(data, "member_count");
    g.unavailable = bool_or(data, "unavailable", false);
    // A null client is accepted here; it matters only once an action reaches require_client.
    g._http = http;
    return g;
}

std::optional<std::string> Guild::icon_url() const {
    return detail::cdn_image_url("icons", id, icon);
}

// Deliberately not a coroutine: `_http` and `id` are copied into the parameters of
// fetch_emojis_impl, which live in its frame. A coroutine member would hold only `this` and read a
// dead object if the Guild were a temporary. The other actions follow the same pattern.
net::awaitable<std::vector<Emoji>> Guild::fetch_emojis() const {
    return fetch_emojis_impl(_http, id);
}

net::awaitable<std::vector<Role>> Guild::fetch_roles() const { return fetch_roles_impl(_http, id); }

net::awaitable<Role> Guild::create_role(CreateRoleArgs args) const {
    return create_role_impl(_http, id, std::move(args));
}

net::awaitable<GuildMember> Guild::fetch_member(Snowflake user_id) const {
    return fetch_member_impl(_http, id, std::move(user_id));
}

net::awaitable<std::vector<GuildMember>> Guild::fetch_members(FetchMembersArgs args) const {
    return fetch_members_impl(_http, id, std::move(args));
}

net::awaitable<void> Guild::kick(Snowflake user_id, std::optional<std::string> reason) const {
    return kick_impl(_http, id, std::move(user_id), std::move(reason));
}

net::awaitable<void> Guild::ban(Snowflake user_id, BanArgs args) const {
    return ban_impl(_http, id, std::move(user_id), std::move(args));
}

net::awaitable<void> Guild::unban(Snowflake user_id, std::optional<std::string> reason) const {
    return unban_impl(_http, id, std::move(user_id), std::move(reason));
}

std::string Guild::to_string() const {
    // from_data keeps "" as a present name, so testing for presence alone would print a blank.
    // With id 42 the fallback reads Guild(42).
    if (name && !name->empty()) return *name;
    return "Guild(" + std::to_string(id) + ")";
}

// `_http` is not printed although operator== compares it, so two guilds can print alike and still
// be unequal.
std::string Guild::repr() const {
    return detail::ReprBuilder("Guild")
        .field("id", id)
        .field("name", name)
        .field("icon", icon)
        .field("owner_id", owner_id)
        .field("member_count", member_count)
        .field("unavailable", unavailable)
        .str();
}

std::ostream& operator<<(std::ostream& os, const Guild& guild) { return os << guild.to_string(); }

}  // namespace corvane
