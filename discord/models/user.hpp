#pragma once
// A Discord user as messages and /users/@me deliver it, with the display rules Discord's
// clients apply: global name over user name, own avatar over the default one. Plain value.
#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>

#include "discord/endpoints.hpp"
#include "discord/models/asset.hpp"

namespace discord {

struct User {
    std::uint64_t id = 0;
    std::string name;                        // the user name
    std::optional<std::string> global_name;  // the display name the user chose, if any
    std::string discriminator = "0";         // "0" for accounts on unique user names
    std::optional<Asset> avatar;
    Asset display_avatar;                    // the avatar, or the default one
    bool bot = false;

    // global_name when non-empty, else the user name.
    [[nodiscard]] const std::string& display_name() const noexcept;

    static User from_data(const nlohmann::json& data, const Endpoints& endpoints);
    friend bool operator==(const User&, const User&) = default;
};

// 0-5 from the id for unique user names, 0-4 from the discriminator for older accounts.
int default_avatar_index(std::uint64_t id, const std::string& discriminator);

}  // namespace discord
