#pragma once
// A channel message with what a copy needs: text, attachments, embeds, stickers, flags
// (forwarded = HAS_SNAPSHOT), the snapshots a forward carries, the reply/forward reference, the
// author, the creation time from the id, the thread started from it, its kind (`type`), whom it
// mentions and its poll. Plain value.
#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "discord/endpoints.hpp"
#include "discord/models/attachment.hpp"
#include "discord/models/channel.hpp"
#include "discord/models/embed.hpp"
#include "discord/models/poll.hpp"
#include "discord/models/snowflake.hpp"
#include "discord/models/sticker.hpp"
#include "discord/models/user.hpp"

namespace discord {

struct MessageFlags {
    static constexpr std::uint64_t HAS_SNAPSHOT = 1ULL << 14;

    std::uint64_t value = 0;
    // The message forwards another one; its content is in the snapshots.
    [[nodiscard]] bool forwarded() const noexcept { return (value & HAS_SNAPSHOT) != 0; }
    friend bool operator==(const MessageFlags&, const MessageFlags&) = default;
};

enum class MessageReferenceType : int { DEFAULT = 0, FORWARD = 1 };

struct MessageReference {
    MessageReferenceType type = MessageReferenceType::DEFAULT;
    std::optional<std::uint64_t> message_id;
    std::optional<std::uint64_t> channel_id;
    std::optional<std::uint64_t> guild_id;
    friend bool operator==(const MessageReference&, const MessageReference&) = default;
};

// The copy of a forwarded message: content and files, no author.
struct MessageSnapshot {
    std::string content;
    std::vector<Attachment> attachments;
    MessageFlags flags;
    friend bool operator==(const MessageSnapshot&, const MessageSnapshot&) = default;
};

// The message kinds a copy treats apart; every other kind but DEFAULT and the two command
// replies is a system message (joins, pins, boosts, ...).
enum class MessageType : int {
    DEFAULT = 0,
    CHANNEL_PINNED_MESSAGE = 6,
    USER_JOIN = 7,
    GUILD_BOOST = 8,
    THREAD_CREATED = 18,
    REPLY = 19,
    CHAT_INPUT_COMMAND = 20,
    THREAD_STARTER_MESSAGE = 21,
    CONTEXT_MENU_COMMAND = 23,
};

struct Message {
    std::uint64_t id = 0;
    int type = 0;  // a MessageType value, or a kind this model does not name
    std::uint64_t channel_id = 0;
    std::string content;
    std::vector<Attachment> attachments;
    // One embed or sticker that cannot be read is logged and left out; the rest still count.
    std::vector<Embed> embeds;
    std::vector<Sticker> sticker_items;
    MessageFlags flags;
    std::vector<MessageSnapshot> message_snapshots;
    std::optional<MessageReference> reference;
    User author;
    Timestamp created_at;
    std::optional<Channel> thread;
    std::vector<User> mentions;  // the users the content mentions, as <@id>
    std::vector<std::uint64_t> mention_roles;
    std::optional<Poll> poll;

    static Message from_data(const nlohmann::json& data, const Endpoints& endpoints);
    friend bool operator==(const Message&, const Message&) = default;
};

}  // namespace discord
