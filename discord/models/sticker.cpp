#include "discord/models/sticker.hpp"

#include <fmt/format.h>

#include "discord/models/json_member.hpp"
#include "discord/models/snowflake.hpp"

namespace discord {

namespace {

// An absent format is the plain image it has always meant; null or a number outside the
// known ones is a format nobody here can download.
StickerFormat format_of(const nlohmann::json& data) {
    auto it = data.find("format_type");
    if (it == data.end()) return StickerFormat::PNG;
    if (!it->is_number_integer()) return StickerFormat::UNKNOWN;
    switch (it->get<std::int64_t>()) {
        case 1: return StickerFormat::PNG;
        case 2: return StickerFormat::APNG;
        case 3: return StickerFormat::LOTTIE;
        case 4: return StickerFormat::GIF;
        default: return StickerFormat::UNKNOWN;
    }
}

}  // namespace

Sticker Sticker::from_data(const nlohmann::json& data, const Endpoints& endpoints) {
    Sticker s;
    s.id = parse_snowflake(data.at("id"));
    s.name = member_or(data, "name", std::string{});
    s.format_type = format_of(data);
    switch (s.format_type) {
        case StickerFormat::PNG:
        case StickerFormat::APNG: s.url = fmt::format("{}/stickers/{}.png", endpoints.cdn, s.id); break;
        case StickerFormat::GIF: s.url = fmt::format("{}/stickers/{}.gif", endpoints.media, s.id); break;
        case StickerFormat::LOTTIE:
        case StickerFormat::UNKNOWN: break;
    }
    return s;
}

}  // namespace discord
