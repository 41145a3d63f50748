#pragma once
// Where the client sends its requests: the REST base (path ends in /api/v10), the CDN base
// for images and the media base that alone serves GIF stickers. Plain values, any thread.
#include <string>

namespace discord {

struct Endpoints {
    std::string api = "https://discord.com/api/v10";
    std::string cdn = "https://cdn.discordapp.com";
    std::string media = "https://media.discordapp.net";

    // The defaults overridden by DISCORD_API_URL, DISCORD_CDN_URL and DISCORD_MEDIA_URL.
    // A trailing "/" is dropped so paths can be appended as they are.
    static Endpoints from_env();
};

}  // namespace discord
