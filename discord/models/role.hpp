#pragma once
// A server role. The default (everyone) role is the one whose id equals the server id.
// Plain value.
#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>

namespace discord {

struct Role {
    std::uint64_t id = 0;
    std::string name;
    int color = 0;  // 0xRRGGBB, 0 for none
    bool hoist = false;
    bool mentionable = false;
    int position = 0;
    bool is_default = false;
    // The role's server-wide permission bit set as decimal text.
    std::string permissions = "0";

    static Role from_data(const nlohmann::json& data, std::uint64_t guild_id);
    friend bool operator==(const Role&, const Role&) = default;
};

}  // namespace discord
