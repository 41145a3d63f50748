#pragma once
// A message's stickers as files of its post: PNG and APNG stickers as ".png" (the CDN serves
// an APNG under that name), GIF ones as ".gif". Lottie and unknown formats have no image; their
// post carries a sticker note instead (sticker_note.hpp). Pure functions; any thread.
#include <optional>
#include <string>

#include "discord/models/sticker.hpp"

namespace gravlin {

// The name the sticker's image is attached under; absent when it has no image.
std::optional<std::string> sticker_file_name(const discord::Sticker& sticker);

}  // namespace gravlin
