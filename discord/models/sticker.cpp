#include "discord/models/sticker.hpp"

#include <fmt/format.h>

#include "discord/models/snowflake.hpp"

namespace discord {

Sticker Sticker::from_data(const nlohmann::json& data, const Endpoints& endpoints) {
    Sticker s;
    s.id = parse_snowflake(data.at("id"));
    s.name = data.value("name", std::string{});
    s.format_type = static_cast<StickerFormat>(data.value("format_type", 1));
    switch (s.format_type) {
        case StickerFormat::PNG:
        case StickerFormat::APNG: s.url = fmt::format("{}/stickers/{}.png", endpoints.cdn, s.id); break;
        case StickerFormat::GIF: s.url = fmt::format("{}/stickers/{}.gif", endpoints.media, s.id); break;
        case StickerFormat::LOTTIE: break;
    }
    return s;
}

}  // namespace discord
