/*
 * Builds a Guild from its JSON object, turning the icon and banner hashes into full CDN addresses.
 * The id is read first because both addresses contain it.
 */
#include "discord/models/guild.hpp"

#include <fmt/format.h>

#include "discord/models/json_member.hpp"
#include "discord/models/snowflake.hpp"

namespace discord {

Guild Guild::from_data(const nlohmann::json& data, const Endpoints& endpoints) {
    Guild g;
    g.id = parse_snowflake(data.at("id"));
    g.name = member_or(data, "name", std::string{});
    // A missing or empty hash leaves the icon unset. For guild 7, hash a_1f gives
    // /icons/7/a_1f.gif, with the prefix kept in both address and key.
    if (auto hash = optional_string(data, "icon"); hash && !hash->empty()) {
        bool animated = is_animated_hash(*hash);
        g.icon = Asset{fmt::format("{}/icons/{}/{}.{}", endpoints.cdn, g.id, *hash, animated ? "gif" : "png"), *hash,
                       animated};
    }
    if (auto hash = optional_string(data, "banner"); hash && !hash->empty()) {
        // Like an icon: under .png the CDN serves only the first frame of an animated banner.
        bool animated = is_animated_hash(*hash);
        g.banner = Asset{fmt::format("{}/banners/{}/{}.{}", endpoints.cdn, g.id, *hash, animated ? "gif" : "png"), *hash,
                         animated};
    }
    return g;
}

}  // namespace discord
