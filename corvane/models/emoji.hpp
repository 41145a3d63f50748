#pragma once
// Emoji: a custom emoji of a community. A plain value; loop thread only for its action.
// `_http` shares the REST client it came through, so the Emoji may outlive the Client.
#include <memory>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "net/async.hpp"

namespace corvane {

class HTTPClient;

struct Emoji {
    std::uint64_t id = 0;
    std::string name;
    bool animated = false;
    std::optional<std::uint64_t> guild_id;
    // Roles allowed to use it; empty means everyone.
    std::vector<std::uint64_t> roles;
    bool managed = false;
    bool available = true;

    std::shared_ptr<HTTPClient> _http;

    // `guild_id`, when given and non-zero, wins over the object's own "guild_id".
    [[nodiscard]] static Emoji from_data(const nlohmann::ordered_json& data,
                                         std::shared_ptr<HTTPClient> http = nullptr,
                                         std::optional<std::uint64_t> guild_id = std::nullopt);

    [[nodiscard]] net::awaitable<void> delete_(std::optional<std::string> reason = std::nullopt) const;

    [[nodiscard]] std::string repr() const;
    // <:name:id>, or <a:name:id> when animated.
    [[nodiscard]] std::string to_string() const;

    friend bool operator==(const Emoji&, const Emoji&) = default;
};

std::ostream& operator<<(std::ostream& os, const Emoji& emoji);

}  // namespace corvane
