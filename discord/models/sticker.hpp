#pragma once
// A server sticker. PNG and APNG images live on the CDN, GIF ones only on the media host,
// and Lottie stickers are vector animations with no image to download. A format the API
// leaves null, or one this client does not know, is UNKNOWN: no image either. Plain value.
#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>

#include "discord/endpoints.hpp"

namespace discord {

enum class StickerFormat : int { UNKNOWN = 0, PNG = 1, APNG = 2, LOTTIE = 3, GIF = 4 };

struct Sticker {
    std::uint64_t id = 0;
    std::string name;
    StickerFormat format_type = StickerFormat::PNG;
    std::optional<std::string> url;  // absent for Lottie and unknown formats

    static Sticker from_data(const nlohmann::json& data, const Endpoints& endpoints);
    friend bool operator==(const Sticker&, const Sticker&) = default;
};

}  // namespace discord
