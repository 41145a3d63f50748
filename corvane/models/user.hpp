#pragma once
// User: the account record the service embeds in message authors, mentions, members and the
// ready event. A plain value, copied freely; loop thread only for anything touching `_http`.
// `_http` shares the REST client it came through, so a User may outlive the Client that built
// it; equality and text forms ignore it.
#include <memory>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>

#include <nlohmann/json.hpp>

#include "corvane/models/snowflake_time.hpp"

namespace corvane {

class HTTPClient;

struct User {
    std::uint64_t id = 0;
    std::string username;
    std::optional<std::string> discriminator;
    std::optional<std::string> global_name;
    std::optional<std::string> avatar_hash;
    std::optional<std::string> avatar_color;
    bool bot = false;
    std::int64_t flags = 0;
    // Filled by the service only in the current user's own record.
    std::optional<std::string> bio;
    std::optional<std::string> banner_hash;
    std::optional<std::int64_t> banner_color;

    std::shared_ptr<HTTPClient> _http;

    // Fails with std::invalid_argument without "id" or "username", or with a malformed id.
    [[nodiscard]] static User from_data(const nlohmann::ordered_json& data,
                                        std::shared_ptr<HTTPClient> http = nullptr);

    [[nodiscard]] DateTime created_at() const { return snowflake_to_datetime(id); }
    // global_name when present and non-empty, else username.
    [[nodiscard]] const std::string& display_name() const;
    [[nodiscard]] std::string mention() const;
    [[nodiscard]] std::optional<std::string> avatar_url() const;
    // One of six stock images, chosen by id modulo 6; always present.
    [[nodiscard]] std::string default_avatar_url() const;
    [[nodiscard]] std::optional<std::string> banner_url() const;

    // Every field in order, without the REST reference.
    [[nodiscard]] std::string repr() const;
    // The display name.
    [[nodiscard]] std::string to_string() const { return display_name(); }

    // Identity is the id alone: the same account seen in two events is one user.
    friend bool operator==(const User& a, const User& b) noexcept { return a.id == b.id; }
};

std::ostream& operator<<(std::ostream& os, const User& user);

}  // namespace corvane

template <>
struct std::hash<corvane::User> {
    std::size_t operator()(const corvane::User& u) const noexcept {
        return std::hash<std::uint64_t>{}(u.id);
    }
};
