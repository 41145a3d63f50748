#pragma once
// Role: one role of a community. A plain value; loop thread only for its actions. `_http` shares
// the REST client it came through, so the Role may outlive the Client. Actions
// copy what they need before they first suspend.
#include <memory>
#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>

#include <nlohmann/json.hpp>

#include "corvane/models/snowflake_time.hpp"
#include "corvane/snowflake.hpp"
#include "net/async.hpp"

namespace corvane {

class HTTPClient;

struct RoleEditArgs {
    std::optional<std::string> name = std::nullopt;
    std::optional<std::uint64_t> permissions = std::nullopt;
    std::optional<std::int64_t> color = std::nullopt;
    std::optional<bool> hoist = std::nullopt;
    std::optional<bool> mentionable = std::nullopt;
    // Accepted for symmetry with other actions; the role routes carry no audit reason.
    std::optional<std::string> reason = std::nullopt;
};

struct Role {
    std::uint64_t id = 0;
    std::string name;
    // RGB value.
    std::int64_t color = 0;
    // Members with the role are listed as a separate group.
    bool hoist = false;
    std::int64_t position = 0;
    // Bit field; the service sends it as decimal text.
    std::uint64_t permissions = 0;
    bool managed = false;
    bool mentionable = false;
    std::optional<std::uint64_t> guild_id;

    std::shared_ptr<HTTPClient> _http;

    // `guild_id`, when given and non-zero, wins over the object's own "guild_id".
    [[nodiscard]] static Role from_data(const nlohmann::ordered_json& data,
                                        std::shared_ptr<HTTPClient> http = nullptr,
                                        std::optional<std::uint64_t> guild_id = std::nullopt);

    [[nodiscard]] DateTime created_at() const { return snowflake_to_datetime(id); }
    [[nodiscard]] std::string mention() const { return "<@&" + std::to_string(id) + ">"; }
    // The everyone role carries its community's id.
    [[nodiscard]] bool is_default() const noexcept { return guild_id && *guild_id == id; }

    using EditArgs = RoleEditArgs;
    // Returns the role as the service now has it; this record is left as it was.
    [[nodiscard]] net::awaitable<Role> edit(EditArgs args) const;
    [[nodiscard]] net::awaitable<void> delete_(std::optional<std::string> reason = std::nullopt) const;

    [[nodiscard]] std::string repr() const;
    // The name.
    [[nodiscard]] std::string to_string() const { return name; }

    friend bool operator==(const Role& a, const Role& b) noexcept { return a.id == b.id; }
    // Roles sort by position, lowest first, as the service lists them.
    friend bool operator<(const Role& a, const Role& b) noexcept { return a.position < b.position; }
};

std::ostream& operator<<(std::ostream& os, const Role& role);

}  // namespace corvane

template <>
struct std::hash<corvane::Role> {
    std::size_t operator()(const corvane::Role& r) const noexcept {
        return std::hash<std::uint64_t>{}(r.id);
    }
};
