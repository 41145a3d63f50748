/*
 * Builds an Emoji from its JSON object and derives the image address from the id: an animated
 * emoji 42 ends in /emojis/42.gif, others in .png.
 */
#include "discord/models/emoji.hpp"

#include <fmt/format.h>

#include "discord/models/json_member.hpp"
#include "discord/models/snowflake.hpp"

namespace discord {

Emoji Emoji::from_data(const nlohmann::json& data, const Endpoints& endpoints) {
    Emoji e;
    e.id = parse_snowflake(data.at("id"));
    e.name = member_or(data, "name", std::string{});
    e.animated = member_or(data, "animated", false);
    e.url = fmt::format("{}/emojis/{}.{}", endpoints.cdn, e.id, e.animated ? "gif" : "png");
    return e;
}

}  // namespace discord
