/*
 * Turns a channel or thread object from the API into a Channel and sorts channel types into the
 * groups that callers ask about. The group tests look only at the type, so from_data must have
 * filled it before they mean anything. Only the id is required; lists and thread metadata of
 * another JSON kind are passed over.
 */
#include "discord/models/channel.hpp"

#include "discord/models/json_member.hpp"
#include "discord/models/snowflake.hpp"

namespace discord {

bool Channel::is_thread() const noexcept {
    return type == ChannelType::ANNOUNCEMENT_THREAD || type == ChannelType::PUBLIC_THREAD ||
           type == ChannelType::PRIVATE_THREAD;
}

bool Channel::is_text() const noexcept {
    return type == ChannelType::GUILD_TEXT || type == ChannelType::GUILD_ANNOUNCEMENT;
}

bool Channel::is_messageable() const noexcept {
    return is_text() || is_thread() || type == ChannelType::GUILD_VOICE || type == ChannelType::GUILD_STAGE_VOICE ||
           type == ChannelType::DM || type == ChannelType::GROUP_DM;
}

bool Channel::is_forum() const noexcept {
    return type == ChannelType::GUILD_FORUM || type == ChannelType::GUILD_MEDIA;
}

std::optional<std::uint64_t> Channel::category_id() const noexcept {
    // A thread of type 11 with parent 500 gives nothing, because 500 is a channel; a text channel
    // with the same parent gives 500.
    if (is_thread()) return std::nullopt;
    return parent_id;
}

Channel Channel::from_data(const nlohmann::json& data) {
    Channel c;
    c.id = parse_snowflake(data.at("id"));
    // The enum's underlying type is int, so a number it does not name, say 99, is kept as it is,
    // and every group test answers false for it.
    c.type = static_cast<ChannelType>(member_or(data, "type", 0));
    c.name = member_or(data, "name", std::string{});
    c.guild_id = optional_snowflake(data, "guild_id");
    c.parent_id = optional_snowflake(data, "parent_id");
    c.topic = optional_string(data, "topic");
    c.position = member_or(data, "position", 0);
    c.nsfw = member_or(data, "nsfw", false);
    // member_or alone would turn an absent value into 0, which for user_limit means no limit, so
    // presence is checked first.
    if (auto it = data.find("bitrate"); it != data.end() && !it->is_null()) c.bitrate = member_or(data, "bitrate", 0);
    if (auto it = data.find("user_limit"); it != data.end() && !it->is_null()) c.user_limit = member_or(data, "user_limit", 0);
    if (auto it = data.find("permission_overwrites"); it != data.end() && it->is_array())
        for (const auto& o : *it) c.permission_overwrites.push_back(PermissionOverwrite::from_data(o));
    if (auto it = data.find("thread_metadata"); it != data.end() && it->is_object()) {
        c.thread_metadata = ThreadMetadata{member_or(*it, "archived", false), optional_string(*it, "archive_timestamp")};
    }
    if (auto it = data.find("applied_tags"); it != data.end() && it->is_array())
        for (const auto& tag : *it) c.applied_tags.push_back(parse_snowflake(tag));
    if (auto it = data.find("available_tags"); it != data.end() && it->is_array())
        for (const auto& tag : *it)
            c.available_tags.push_back(ForumTag{parse_snowflake(tag.at("id")), member_or(tag, "name", std::string{})});
    return c;
}

}  // namespace discord
