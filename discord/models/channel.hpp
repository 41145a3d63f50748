#pragma once
// A server channel or thread. Threads (10, 11, 12) read like channels: their history is
// fetched by their own id; a thread started from a message carries that message's id, and a
// forum or media channel's posts are threads whose tags the channel names. Plain value.
#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "discord/models/permission_overwrite.hpp"

namespace discord {

enum class ChannelType : int {
    GUILD_TEXT = 0,
    DM = 1,
    GUILD_VOICE = 2,
    GROUP_DM = 3,
    GUILD_CATEGORY = 4,
    GUILD_ANNOUNCEMENT = 5,
    ANNOUNCEMENT_THREAD = 10,
    PUBLIC_THREAD = 11,
    PRIVATE_THREAD = 12,
    GUILD_STAGE_VOICE = 13,
    GUILD_DIRECTORY = 14,
    GUILD_FORUM = 15,
    GUILD_MEDIA = 16,
};

// What the API tells of a thread beyond a channel's fields.
struct ThreadMetadata {
    bool archived = false;
    // When it was last archived or unarchived, as sent (ISO 8601): the archive listings page by it.
    std::optional<std::string> archive_timestamp;
    friend bool operator==(const ThreadMetadata&, const ThreadMetadata&) = default;
};

// A tag a forum or media channel offers its posts.
struct ForumTag {
    std::uint64_t id = 0;
    std::string name;
    friend bool operator==(const ForumTag&, const ForumTag&) = default;
};

struct Channel {
    std::uint64_t id = 0;
    ChannelType type = ChannelType::GUILD_TEXT;
    std::string name;
    std::optional<std::uint64_t> guild_id;
    // The category of a channel; the parent channel of a thread.
    std::optional<std::uint64_t> parent_id;
    std::optional<std::string> topic;
    int position = 0;
    bool nsfw = false;
    // Voice and stage channels: bits per second and the most members at once (0: no limit).
    std::optional<int> bitrate = std::nullopt;
    std::optional<int> user_limit = std::nullopt;
    // In the order the API lists them; empty for threads and channels without any.
    std::vector<PermissionOverwrite> permission_overwrites;
    // Threads only.
    std::optional<ThreadMetadata> thread_metadata;
    // A forum or media post's tags, by id, in the order the API lists them.
    std::vector<std::uint64_t> applied_tags;
    // Forum and media channels only.
    std::vector<ForumTag> available_tags;

    [[nodiscard]] bool is_category() const noexcept { return type == ChannelType::GUILD_CATEGORY; }
    [[nodiscard]] bool is_thread() const noexcept;
    // Text and announcement channels.
    [[nodiscard]] bool is_text() const noexcept;
    // Kinds that carry a message history of their own (forums and categories do not).
    [[nodiscard]] bool is_messageable() const noexcept;
    // Forum and media channels: their history is their posts.
    [[nodiscard]] bool is_forum() const noexcept;
    // The category id; absent for threads, whose parent is a channel.
    [[nodiscard]] std::optional<std::uint64_t> category_id() const noexcept;

    static Channel from_data(const nlohmann::json& data);
    friend bool operator==(const Channel&, const Channel&) = default;
};

}  // namespace discord
