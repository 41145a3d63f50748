#pragma once
// A Discord server (guild) as GET /guilds/{id} delivers it: id, name, icon and banner.
// Plain value.
#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>

#include "discord/endpoints.hpp"
#include "discord/models/asset.hpp"

namespace discord {

struct Guild {
    std::uint64_t id = 0;
    std::string name;
    std::optional<Asset> icon;
    std::optional<Asset> banner;

    static Guild from_data(const nlohmann::json& data, const Endpoints& endpoints);
};

}  // namespace discord
