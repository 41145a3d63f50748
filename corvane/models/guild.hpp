#pragma once
// Guild: a community, with look-ups of its emojis, roles and members and member moderation.
// A plain value; loop thread only for its actions. `_http` shares the REST client it
// came through, so the Guild may outlive the Client. Actions copy what they need before they
// first suspend.
#include <memory>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "corvane/models/emoji.hpp"
#include "corvane/models/member.hpp"
#include "corvane/models/role.hpp"
#include "corvane/models/snowflake_time.hpp"
#include "corvane/snowflake.hpp"
#include "net/async.hpp"

namespace corvane {

class HTTPClient;

struct GuildCreateRoleArgs {
    std::optional<std::string> name = std::nullopt;
    std::optional<std::uint64_t> permissions = std::nullopt;
    std::int64_t color = 0;
    bool hoist = false;
    bool mentionable = false;
};

struct GuildFetchMembersArgs {
    // Passed on unchecked; the service enforces its own bounds.
    int limit = 100;
    std::optional<Snowflake> after = std::nullopt;
};

struct GuildBanArgs {
    int delete_message_days = 0;
    int delete_message_seconds = 0;
    std::optional<std::string> reason = std::nullopt;
};

struct Guild {
    std::uint64_t id = 0;
    std::optional<std::string> name;
    // Image hash.
    std::optional<std::string> icon;
    std::optional<std::uint64_t> owner_id;
    std::optional<std::int64_t> member_count;
    bool unavailable = false;

    std::shared_ptr<HTTPClient> _http;

    [[nodiscard]] static Guild from_data(const nlohmann::ordered_json& data,
                                         std::shared_ptr<HTTPClient> http = nullptr);

    [[nodiscard]] DateTime created_at() const { return snowflake_to_datetime(id); }
    [[nodiscard]] std::optional<std::string> icon_url() const;

    // Emojis and roles come back with this guild's id.
    [[nodiscard]] net::awaitable<std::vector<Emoji>> fetch_emojis() const;
    [[nodiscard]] net::awaitable<std::vector<Role>> fetch_roles() const;

    using CreateRoleArgs = GuildCreateRoleArgs;
    [[nodiscard]] net::awaitable<Role> create_role(CreateRoleArgs args = {}) const;
    [[nodiscard]] net::awaitable<GuildMember> fetch_member(Snowflake user_id) const;

    using FetchMembersArgs = GuildFetchMembersArgs;
    [[nodiscard]] net::awaitable<std::vector<GuildMember>> fetch_members(
        FetchMembersArgs args = {}) const;
    [[nodiscard]] net::awaitable<void> kick(Snowflake user_id,
                                            std::optional<std::string> reason = std::nullopt) const;

    using BanArgs = GuildBanArgs;
    [[nodiscard]] net::awaitable<void> ban(Snowflake user_id, BanArgs args = {}) const;
    [[nodiscard]] net::awaitable<void> unban(Snowflake user_id,
                                             std::optional<std::string> reason = std::nullopt) const;

    [[nodiscard]] std::string repr() const;
    // The name when present and non-empty, else Guild(<id>).
    [[nodiscard]] std::string to_string() const;

    // All fields, the REST reference included: two snapshots of one community differ when
    // anything in them differs.
    friend bool operator==(const Guild&, const Guild&) = default;
};

std::ostream& operator<<(std::ostream& os, const Guild& guild);

}  // namespace corvane
