/*
 * Parses guild members and performs member actions, in two styles that differ in lifetime. kick
 * and ban copy the client and user id into free coroutines and never look back at the member.
 * add_role, remove_role, timeout and edit are coroutines on the member itself: they await the
 * request first and write to the record only afterwards, so a failed request leaves it unchanged.
 * Replies are read with the same lenient readers that from_data uses.
 */
#include "corvane/models/member.hpp"

#include <algorithm>
#include <stdexcept>

#include "corvane/http.hpp"
#include "corvane/models/bound_client.hpp"
#include "corvane/models/cdn.hpp"
#include "corvane/models/json_fields.hpp"
#include "corvane/models/repr.hpp"

namespace corvane {
namespace {

// The unnamed namespace keeps this apart from the function of the same name in guild.cpp. Here the
// guild id comes from the caller's arguments and the user id from the member, the reverse of the
// Guild version.
net::awaitable<void> kick_impl(std::shared_ptr<HTTPClient> http, std::uint64_t user_id,
                               GuildMember::ActionArgs args) {
    require_client(http, "Cannot kick member without HTTPClient");
    co_await http->kick_guild_member(std::move(args.guild_id), user_id, std::move(args.reason));
}

net::awaitable<void> ban_impl(std::shared_ptr<HTTPClient> http, std::uint64_t user_id, GuildMember::BanArgs args) {
    require_client(http, "Cannot ban member without HTTPClient");
    co_await http->ban_guild_member(std::move(args.guild_id), user_id, args.delete_message_days,
                                    args.delete_message_seconds, std::move(args.reason));
}

}  // namespace

GuildMember GuildMember::from_data(const nlohmann::ordered_json& data, std::shared_ptr<HTTPClient> http) {
    using namespace detail;
    GuildMember m;
    // The one mandatory part, parsed first: a missing, null or non-object "user" throws before
    // anything else is read. The user gets the same client as the member.
    m.user = User::from_data(required_object(data, "user"), http);
    m.nick = optional_text(data, "nick");
    m.avatar_hash = optional_text(data, "avatar");
    m.banner = optional_text(data, "banner");
    m.accent_color = optional_integer(data, "accent_color");
    // Optional as a whole but strict inside: a missing list gives no roles, one malformed id fails
    // the member. inviter_id below is equally strict about malformed ids.
    m.roles = snowflake_list(data, "roles");
    m.joined_at = optional_text(data, "joined_at");
    m.join_source_type = optional_integer(data, "join_source_type");
    m.source_invite_code = optional_text(data, "source_invite_code");
    m.inviter_id = optional_snowflake(data, "inviter_id");
    m.mute = bool_or(data, "mute", false);
    m.deaf = bool_or(data, "deaf", false);
    m.communication_disabled_until = optional_text(data, "communication_disabled_until");
    m._http = http;
    return m;
}

// Returns a reference into this member, either to nick or to text held by user. It must not be
// kept past the member's life or across a change of the name; copy it if it has to last.
const std::string& GuildMember::display_name() const {
    if (nick && !nick->empty()) return *nick;
    return user.display_name();
}

std::optional<std::string> GuildMember::guild_avatar_url() const {
    // The user id is the only id passed, as the record holds no guild id to build the address
    // from.
    return detail::cdn_image_url("guilds/avatars", user.id, avatar_hash);
}

bool GuildMember::has_role(std::uint64_t role_id) const noexcept {
    // Linear search, because roles keep the order in which they arrived and are not sorted.
    return std::find(roles.begin(), roles.end(), role_id) != roles.end();
}

// The four actions below resume in this member after the request: the caller keeps it alive.
net::awaitable<void> GuildMember::add_role(std::uint64_t role_id, ActionArgs args) {
    require_client(_http, "Cannot add role without HTTPClient");
    co_await _http->add_guild_member_role(std::move(args.guild_id), user.id, role_id,
                                          std::move(args.reason));
    // Checked after the await rather than before, since another coroutine may have changed `roles`
    // while this one was suspended.
    if (!has_role(role_id)) roles.push_back(role_id);
}

net::awaitable<void> GuildMember::remove_role(std::uint64_t role_id, ActionArgs args) {
    require_client(_http, "Cannot remove role without HTTPClient");
    co_await _http->remove_guild_member_role(std::move(args.guild_id), user.id, role_id,
                                             std::move(args.reason));
    // The search has to follow the await: an iterator found earlier could be invalidated by a
    // change to `roles` during the request.
    if (const auto it = std::find(roles.begin(), roles.end(), role_id); it != roles.end())
        roles.erase(it);
}

net::awaitable<GuildMember> GuildMember::timeout(TimeoutArgs args) {
    require_client(_http, "Cannot timeout member without HTTPClient");
    Json reply = co_await _http->timeout_guild_member(std::move(args.guild_id), user.id,
                                                      std::move(args.until),
                                                      std::move(args.reason));
    // Taken from the reply, not from args.until, which has been moved away by now. A reply that is
    // no object, or has no text for this member, leaves the field absent.
    communication_disabled_until =
        reply.is_object() ? detail::optional_text(reply, "communication_disabled_until")
                          : std::nullopt;
    // Returns an independent copy; later changes to this member do not show in it.
    co_return *this;
}

net::awaitable<GuildMember> GuildMember::edit(EditArgs args) {
    require_client(_http, "Cannot edit member without HTTPClient");
    Json reply = co_await _http->modify_guild_member(
        std::move(args.guild_id), user.id, std::move(args.nick), std::move(args.roles), args.mute,
        args.deaf, std::move(args.channel_id), std::move(args.communication_disabled_until),
        std::move(args.reason));
    // Any other reply, such as null, counts as nothing to take over, and the member is returned as
    // it was.
    if (reply.is_object()) {
        // Parse everything first so a malformed reply leaves the member untouched.
        auto next = *this;
        // contains tells "not mentioned" from "set to null", which optional_text alone would
        // merge: {"nick": null} clears the nick, while {} keeps the old one.
        if (reply.contains("nick")) next.nick = detail::optional_text(reply, "nick");
        // This is the step that can throw, on a malformed id; since it fills `next`, the real
        // member has not been touched yet. A null here empties the list.
        if (reply.contains("roles")) next.roles = detail::snowflake_list(reply, "roles");
        if (reply.contains("mute")) next.mute = detail::bool_or(reply, "mute", false);
        if (reply.contains("deaf")) next.deaf = detail::bool_or(reply, "deaf", false);
        if (reply.contains("communication_disabled_until"))
            next.communication_disabled_until =
                detail::optional_text(reply, "communication_disabled_until");
        *this = std::move(next);
    }
    co_return *this;
}

net::awaitable<void> GuildMember::kick(ActionArgs args) const {
    // Passes copies of `_http` and user.id, so unlike add_role the returned awaitable does not
    // need this member alive. Nothing in the record changes after a kick.
    return kick_impl(_http, user.id, std::move(args));
}

net::awaitable<void> GuildMember::ban(BanArgs args) const {
    return ban_impl(_http, user.id, std::move(args));
}

// `_http` is left out. The user is nested through raw because user.repr() is already finished
// text.
std::string GuildMember::repr() const {
    return detail::ReprBuilder("GuildMember")
        .raw("user", user.repr())
        .field("nick", nick)
        .field("avatar_hash", avatar_hash)
        .field("banner", banner)
        .field("accent_color", accent_color)
        .field("roles", roles)
        .field("joined_at", joined_at)
        .field("join_source_type", join_source_type)
        .field("source_invite_code", source_invite_code)
        .field("inviter_id", inviter_id)
        .field("mute", mute)
        .field("deaf", deaf)
        .field("communication_disabled_until", communication_disabled_until)
        .str();
}

std::ostream& operator<<(std::ostream& os, const GuildMember& member) {
    return os << member.display_name();
}

}  // namespace corvane
