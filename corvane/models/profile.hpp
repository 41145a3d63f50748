#pragma once
// UserProfile: the extended profile returned by the profile look-up. A plain value that owns
// its nested User; loop thread only for anything touching `_http`, which shares the REST
// client it came through (the profile may outlive the Client).
#include <memory>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>

#include <nlohmann/json.hpp>

#include "corvane/models/user.hpp"

namespace corvane {

struct UserProfile {
    User user;
    // The next five come from the nested "user_profile" object.
    std::optional<std::string> bio;
    std::optional<std::string> pronouns;
    std::optional<std::string> banner;
    std::optional<std::int64_t> banner_color;
    std::optional<std::int64_t> accent_color;
    std::optional<std::int64_t> premium_type;
    // Kept exactly as received; not parsed as a time.
    std::optional<std::string> premium_since;
    std::optional<std::int64_t> premium_lifetime_sequence;

    std::shared_ptr<HTTPClient> _http;

    // Fails with std::invalid_argument without a valid "user".
    [[nodiscard]] static UserProfile from_data(const nlohmann::ordered_json& data,
                                               std::shared_ptr<HTTPClient> http = nullptr);

    [[nodiscard]] std::optional<std::string> banner_url() const;
    [[nodiscard]] bool is_premium() const noexcept { return premium_type && *premium_type > 0; }

    [[nodiscard]] std::string repr() const;
    // The nested user's display name.
    [[nodiscard]] std::string to_string() const { return user.display_name(); }
};

std::ostream& operator<<(std::ostream& os, const UserProfile& profile);

}  // namespace corvane
