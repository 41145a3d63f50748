#pragma once
// GuildMember: one user's membership in a community. It does not know its community, so every
// action takes the community id. A plain value; loop thread only for its actions. add_role,
// remove_role, timeout and edit update this record after the request succeeds, so the member
// must outlive the awaitable they return; the other actions copy what they need up front.
// `_http` shares the REST client it came through, so the member may outlive the Client.
#include <memory>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "corvane/models/user.hpp"
#include "corvane/snowflake.hpp"
#include "net/async.hpp"

namespace corvane {

class HTTPClient;

struct MemberActionArgs {
    Snowflake guild_id;
    std::optional<std::string> reason = std::nullopt;
};

struct MemberBanArgs {
    Snowflake guild_id;
    int delete_message_days = 0;
    int delete_message_seconds = 0;
    std::optional<std::string> reason = std::nullopt;
};

struct MemberTimeoutArgs {
    Snowflake guild_id;
    // ISO 8601 time; absent lifts the time-out.
    std::optional<std::string> until = std::nullopt;
    std::optional<std::string> reason = std::nullopt;
};

struct MemberEditArgs {
    Snowflake guild_id;
    std::optional<std::string> nick = std::nullopt;
    std::optional<std::vector<Snowflake>> roles = std::nullopt;
    std::optional<bool> mute = std::nullopt;
    std::optional<bool> deaf = std::nullopt;
    std::optional<Snowflake> channel_id = std::nullopt;
    std::optional<std::string> communication_disabled_until = std::nullopt;
    std::optional<std::string> reason = std::nullopt;
};

struct GuildMember {
    User user;
    std::optional<std::string> nick;
    // Community-specific avatar.
    std::optional<std::string> avatar_hash;
    std::optional<std::string> banner;
    std::optional<std::int64_t> accent_color;
    std::vector<std::uint64_t> roles;
    std::optional<std::string> joined_at;
    std::optional<std::int64_t> join_source_type;
    std::optional<std::string> source_invite_code;
    std::optional<std::uint64_t> inviter_id;
    bool mute = false;
    bool deaf = false;
    // End of a time-out, as received.
    std::optional<std::string> communication_disabled_until;

    std::shared_ptr<HTTPClient> _http;

    // Fails with std::invalid_argument without a valid "user".
    [[nodiscard]] static GuildMember from_data(const nlohmann::ordered_json& data,
                                               std::shared_ptr<HTTPClient> http = nullptr);

    // Always absent: the member record carries no community id.
    [[nodiscard]] std::optional<std::uint64_t> guild_id() const noexcept { return std::nullopt; }
    // nick, else the user's global name, else the username (empty texts skipped).
    [[nodiscard]] const std::string& display_name() const;
    [[nodiscard]] std::string mention() const { return "<@" + std::to_string(user.id) + ">"; }
    [[nodiscard]] std::optional<std::string> guild_avatar_url() const;
    [[nodiscard]] bool has_role(std::uint64_t role_id) const noexcept;

    using ActionArgs = MemberActionArgs;
    // Appends role_id to `roles` afterwards unless already there.
    [[nodiscard]] net::awaitable<void> add_role(std::uint64_t role_id, ActionArgs args);
    // Removes the first occurrence of role_id from `roles` afterwards, if any.
    [[nodiscard]] net::awaitable<void> remove_role(std::uint64_t role_id, ActionArgs args);
    [[nodiscard]] net::awaitable<void> kick(ActionArgs args) const;

    using BanArgs = MemberBanArgs;
    [[nodiscard]] net::awaitable<void> ban(BanArgs args) const;

    using TimeoutArgs = MemberTimeoutArgs;
    // Returns this member with communication_disabled_until as the service now reports it.
    [[nodiscard]] net::awaitable<GuildMember> timeout(TimeoutArgs args);

    using EditArgs = MemberEditArgs;
    // Returns this member after taking over each changed field the reply contains.
    [[nodiscard]] net::awaitable<GuildMember> edit(EditArgs args);

    [[nodiscard]] std::string repr() const;
    // The display name.
    [[nodiscard]] std::string to_string() const { return display_name(); }

    friend bool operator==(const GuildMember&, const GuildMember&) = default;
};

std::ostream& operator<<(std::ostream& os, const GuildMember& member);

}  // namespace corvane
