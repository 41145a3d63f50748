#pragma once
// The three raw reaction events handed to event handlers. They carry ids only and refer to no
// Message object (the client keeps no message cache). Plain values, any thread.
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>

#include <nlohmann/json.hpp>

#include "corvane/models/partial_emoji.hpp"

namespace corvane {

// A reaction added or removed; `event_type` is "REACTION_ADD" or "REACTION_REMOVE".
struct RawReactionActionEvent {
    std::uint64_t message_id = 0;
    std::uint64_t channel_id = 0;
    std::optional<std::uint64_t> guild_id;
    std::uint64_t user_id = 0;
    PartialEmoji emoji;
    std::string event_type;

    // Needs "message_id", "channel_id", "user_id" and the "emoji" object.
    [[nodiscard]] static RawReactionActionEvent from_data(const nlohmann::ordered_json& data,
                                                          std::string event_type);
    [[nodiscard]] std::string repr() const;
    [[nodiscard]] std::string to_string() const { return repr(); }
    friend bool operator==(const RawReactionActionEvent&,
                           const RawReactionActionEvent&) = default;
};

// Every reaction removed from a message.
struct RawReactionClearEvent {
    std::uint64_t message_id = 0;
    std::uint64_t channel_id = 0;
    std::optional<std::uint64_t> guild_id;

    [[nodiscard]] static RawReactionClearEvent from_data(const nlohmann::ordered_json& data);
    [[nodiscard]] std::string repr() const;
    [[nodiscard]] std::string to_string() const { return repr(); }
    friend bool operator==(const RawReactionClearEvent&, const RawReactionClearEvent&) = default;
};

// Every reaction of one emoji removed from a message.
struct RawReactionClearEmojiEvent {
    std::uint64_t message_id = 0;
    std::uint64_t channel_id = 0;
    std::optional<std::uint64_t> guild_id;
    PartialEmoji emoji;

    [[nodiscard]] static RawReactionClearEmojiEvent from_data(const nlohmann::ordered_json& data);
    [[nodiscard]] std::string repr() const;
    [[nodiscard]] std::string to_string() const { return repr(); }
    friend bool operator==(const RawReactionClearEmojiEvent&,
                           const RawReactionClearEmojiEvent&) = default;
};

std::ostream& operator<<(std::ostream& os, const RawReactionActionEvent& event);
std::ostream& operator<<(std::ostream& os, const RawReactionClearEvent& event);
std::ostream& operator<<(std::ostream& os, const RawReactionClearEmojiEvent& event);

}  // namespace corvane
