/*
 * Turns the JSON of three kinds of reaction event into plain values and debugging text. Each
 * from_data fills a default-constructed value and returns it only after the required parts were
 * read, so a failing payload yields no half-filled event. Emojis go through PartialEmoji for both
 * parsing and text.
 */
#include "corvane/models/raw_reaction_events.hpp"

#include "corvane/models/json_fields.hpp"
#include "corvane/models/repr.hpp"

namespace corvane {

using namespace detail;

RawReactionActionEvent RawReactionActionEvent::from_data(const nlohmann::ordered_json& data,
                                                         std::string event_type) {
    RawReactionActionEvent e;
    e.message_id = required_snowflake(data, "message_id");
    e.channel_id = required_snowflake(data, "channel_id");
    // Of the ids, guild_id alone may be absent; it then stays nullopt, and repr() prints null
    // rather than 0.
    e.guild_id = optional_snowflake(data, "guild_id");
    e.user_id = required_snowflake(data, "user_id");
    e.emoji = PartialEmoji::from_data(required_object(data, "emoji"));
    // The caller supplies the kind, since adding and removing share this type and `data` is not
    // consulted for it.
    e.event_type = std::move(event_type);
    return e;
}

std::string RawReactionActionEvent::repr() const {
    // Ids 1, 2 and 3 without a guild begin as RawReactionActionEvent(message_id=1, channel_id=2,
    // guild_id=null, user_id=3, and so on.
    return ReprBuilder("RawReactionActionEvent")
        .field("message_id", message_id)
        .field("channel_id", channel_id)
        .field("guild_id", guild_id)
        .field("user_id", user_id)
        .raw("emoji", emoji.repr())
        .field("event_type", event_type)
        .str();
}

RawReactionClearEvent RawReactionClearEvent::from_data(const nlohmann::ordered_json& data) {
    RawReactionClearEvent e;
    e.message_id = required_snowflake(data, "message_id");
    e.channel_id = required_snowflake(data, "channel_id");
    e.guild_id = optional_snowflake(data, "guild_id");
    return e;
}

std::string RawReactionClearEvent::repr() const {
    return ReprBuilder("RawReactionClearEvent")
        .field("message_id", message_id)
        .field("channel_id", channel_id)
        .field("guild_id", guild_id)
        .str();
}

RawReactionClearEmojiEvent RawReactionClearEmojiEvent::from_data(
    const nlohmann::ordered_json& data) {
    RawReactionClearEmojiEvent e;
    e.message_id = required_snowflake(data, "message_id");
    e.channel_id = required_snowflake(data, "channel_id");
    e.guild_id = optional_snowflake(data, "guild_id");
    // Required, because the emoji is what sets this event apart from a clear of every reaction.
    e.emoji = PartialEmoji::from_data(required_object(data, "emoji"));
    return e;
}

std::string RawReactionClearEmojiEvent::repr() const {
    return ReprBuilder("RawReactionClearEmojiEvent")
        .field("message_id", message_id)
        .field("channel_id", channel_id)
        .field("guild_id", guild_id)
        .raw("emoji", emoji.repr())
        .str();
}

std::ostream& operator<<(std::ostream& os, const RawReactionActionEvent& event) {
    return os << event.repr();
}
std::ostream& operator<<(std::ostream& os, const RawReactionClearEvent& event) {
    return os << event.repr();
}
std::ostream& operator<<(std::ostream& os, const RawReactionClearEmojiEvent& event) {
    return os << event.repr();
}

}  // namespace corvane
