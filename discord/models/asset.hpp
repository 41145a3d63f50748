#pragma once
// An image on Discord's CDN (server icon or banner, avatar, emoji, sticker): its URL and hash.
// Plain value; the bytes are read through Client::read.
#include <string>

namespace discord {

struct Asset {
    std::string url;
    std::string key;        // the image hash (or the id, for emojis and stickers)
    bool animated = false;  // hashes starting with "a_"

    friend bool operator==(const Asset&, const Asset&) = default;
};

// "a_" marks an animated image hash.
inline bool is_animated_hash(const std::string& hash) { return hash.rfind("a_", 0) == 0; }

}  // namespace discord
