/*
 * Builds an Attachment from its JSON object: a missing id throws, while a missing or null
 * filename, URL or size falls back to empty or zero.
 */
#include "discord/models/attachment.hpp"

#include "discord/models/json_member.hpp"
#include "discord/models/snowflake.hpp"

namespace discord {

Attachment Attachment::from_data(const nlohmann::json& data) {
    Attachment a;
    a.id = parse_snowflake(data.at("id"));
    a.filename = member_or(data, "filename", std::string{});
    a.url = member_or(data, "url", std::string{});
    a.size = member_or(data, "size", std::uint64_t{0});
    a.content_type = optional_string(data, "content_type");
    return a;
}

}  // namespace discord
