#pragma once
// A custom emoji of a server and its image on the CDN (.gif when animated). Plain value.
#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>

#include "discord/endpoints.hpp"

namespace discord {

struct Emoji {
    std::uint64_t id = 0;
    std::string name;
    bool animated = false;
    std::string url;

    static Emoji from_data(const nlohmann::json& data, const Endpoints& endpoints);
    friend bool operator==(const Emoji&, const Emoji&) = default;
};

}  // namespace discord
