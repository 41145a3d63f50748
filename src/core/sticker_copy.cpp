/*
 * Turns a sticker into an attachment name by picking an extension from its format, then cleaning
 * its own name. Either a format without an image or a missing url ends it with no name.
 */
#include "src/core/sticker_copy.hpp"

#include <algorithm>

namespace gravlin {

std::optional<std::string> sticker_file_name(const discord::Sticker& sticker) {
    const char* extension = nullptr;
    switch (sticker.format_type) {
        case discord::StickerFormat::PNG:
        case discord::StickerFormat::APNG: extension = ".png"; break;
        case discord::StickerFormat::GIF: extension = ".gif"; break;
        case discord::StickerFormat::LOTTIE:
        case discord::StickerFormat::UNKNOWN: return std::nullopt;
    }
    if (!sticker.url) return std::nullopt;
    // A name is the file's name, never a path.
    std::string name = sticker.name.empty() ? std::string("sticker") : sticker.name;
    // Both separators are replaced, so a PNG sticker named "a/b" becomes "a_b.png".
    std::replace_if(name.begin(), name.end(), [](char c) { return c == '/' || c == '\\'; }, '_');
    return name + extension;
}

}  // namespace gravlin
