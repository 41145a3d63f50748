#pragma once
// Webhook: a channel webhook with its token, able to post under any display name and avatar.
// A plain value; loop thread only for its actions, which copy what they need before they
// first suspend. `_http` shares the REST client it came through: a cached Webhook keeps
// posting through it after its Client closed and went away (a closed client reopens its
// connections on the next request). The token never appears in any text form.
#include <memory>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>

#include <nlohmann/json.hpp>

#include "corvane/models/user.hpp"
#include "corvane/snowflake.hpp"
#include "net/async.hpp"

namespace corvane {

class HTTPClient;
class Message;

struct WebhookSendArgs {
    std::optional<std::string> content = std::nullopt;
    // Ready embed objects (Embed::to_dict() for Embed records).
    std::optional<nlohmann::ordered_json> embeds = std::nullopt;
    std::optional<std::string> username = std::nullopt;
    std::optional<std::string> avatar_url = std::nullopt;
    // Ask the service for the created message.
    bool wait = false;
};

struct Webhook {
    std::uint64_t id = 0;
    std::uint64_t guild_id = 0;
    std::uint64_t channel_id = 0;
    User user;
    std::string name;
    std::optional<std::string> avatar;
    std::string token;

    std::shared_ptr<HTTPClient> _http;

    // `guild_id`, when given and non-zero, stands in for a missing "guild_id". Every other
    // member but "avatar" is required.
    [[nodiscard]] static Webhook from_data(const nlohmann::ordered_json& data,
                                           std::shared_ptr<HTTPClient> http = nullptr,
                                           std::optional<std::uint64_t> guild_id = std::nullopt);

    using SendArgs = WebhookSendArgs;
    // The created message when the service returned one, else absent (a 204 reply).
    [[nodiscard]] net::awaitable<std::optional<Message>> send(SendArgs args) const;
    // Returns the webhook as changed; this record keeps its old values. `avatar` is a data URI.
    [[nodiscard]] net::awaitable<Webhook> edit(
        std::optional<std::string> name = std::nullopt,
        std::optional<std::string> avatar = std::nullopt,
        std::optional<Snowflake> channel_id = std::nullopt) const;
    [[nodiscard]] net::awaitable<void> delete_(std::optional<std::string> reason = std::nullopt) const;

    // Names the type and lists everything but the token.
    [[nodiscard]] std::string repr() const;
    [[nodiscard]] std::string to_string() const { return repr(); }

    // Every field, the token included; the REST reference by identity.
    friend bool operator==(const Webhook&, const Webhook&) = default;
};

std::ostream& operator<<(std::ostream& os, const Webhook& webhook);

}  // namespace corvane
