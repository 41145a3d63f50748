#pragma once
// Message: a message the service returned or pushed, with send/reply/edit/delete and reaction
// actions over the REST client. Loop thread only for actions. A Message owns its author,
// mentions and reactions and keeps each reaction's back-reference pointing at itself through
// copies and moves. `_http` shares the REST client it came through, so a Message
// may outlive the Client. Actions copy what they need before they first suspend.
#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "corvane/emoji_value.hpp"
#include "corvane/file.hpp"
#include "corvane/models/channel.hpp"
#include "corvane/models/embed.hpp"
#include "corvane/models/reaction.hpp"
#include "corvane/models/snowflake_time.hpp"
#include "corvane/models/user.hpp"
#include "corvane/snowflake.hpp"
#include "net/async.hpp"

namespace corvane {

class HTTPClient;

// The stored fields; Message adds the reaction bookkeeping on top.
struct MessageFields {
    std::uint64_t id = 0;
    std::uint64_t channel_id = 0;
    std::string content;
    User author;
    // Kept exactly as received.
    std::string timestamp;
    std::optional<std::string> edited_timestamp;
    std::optional<std::uint64_t> guild_id;
    // Kept unparsed.
    std::vector<nlohmann::ordered_json> embeds;
    std::vector<nlohmann::ordered_json> attachments;
    std::vector<User> mentions;
    bool pinned = false;
    std::vector<Reaction> reactions;

    std::shared_ptr<HTTPClient> _http;
};

// An embed argument of send/reply: an Embed (converted by to_dict) or a ready JSON object.
using EmbedArg = std::variant<Embed, nlohmann::ordered_json>;

struct MessageSendArgs {
    std::optional<std::string> content = std::nullopt;
    // Replaces `embeds` when given.
    std::optional<EmbedArg> embed = std::nullopt;
    std::optional<std::vector<EmbedArg>> embeds = std::nullopt;
    // Replaces `files` when given.
    std::optional<File> file = std::nullopt;
    std::optional<std::vector<File>> files = std::nullopt;
    // Passed on unchanged; reply() sets its own.
    std::optional<nlohmann::ordered_json> message_reference = std::nullopt;
};

class Message : public MessageFields {
public:
    Message() = default;
    Message(const Message& other);
    Message(Message&& other) noexcept;
    Message& operator=(const Message& other);
    Message& operator=(Message&& other) noexcept;
    ~Message() = default;

    // Fails with std::invalid_argument without "id", "channel_id", "author" or "timestamp", when
    // the author or a mentioned user lacks "id" or "username", or a reaction lacks "emoji".
    [[nodiscard]] static Message from_data(const nlohmann::ordered_json& data,
                                           std::shared_ptr<HTTPClient> http = nullptr);

    [[nodiscard]] DateTime created_at() const { return snowflake_to_datetime(id); }
    // The channel as the client knew it when the message arrived; null when it did not.
    [[nodiscard]] const Channel* channel() const noexcept { return channel_ ? &*channel_ : nullptr; }
    // A copy, so the message never points into a cache that may change under it.
    void set_channel(std::optional<Channel> channel) { channel_ = std::move(channel); }

    using SendArgs = MessageSendArgs;

    // Each action fails with "Message is not bound to an HTTP client" before sending anything
    // when the message has no REST reference; those returning a Message build it from the
    // reply with the same REST reference.
    [[nodiscard]] net::awaitable<Message> send(SendArgs args = {}) const;
    [[nodiscard]] net::awaitable<Message> reply(SendArgs args = {}) const;
    [[nodiscard]] net::awaitable<Message> send_to_channel(Snowflake channel_id,
                                                          SendArgs args = {}) const;
    [[nodiscard]] net::awaitable<Message> edit(
        std::optional<std::string> content = std::nullopt,
        std::optional<nlohmann::ordered_json> embeds = std::nullopt) const;
    [[nodiscard]] net::awaitable<void> delete_() const;
    [[nodiscard]] net::awaitable<void> add_reaction(EmojiValue emoji) const;
    [[nodiscard]] net::awaitable<void> remove_reaction(EmojiValue emoji,
                                                       Snowflake user = "@me") const;
    [[nodiscard]] net::awaitable<void> remove_reaction(EmojiValue emoji, const User& user) const;
    [[nodiscard]] net::awaitable<void> clear_reactions() const;
    [[nodiscard]] net::awaitable<void> clear_reaction(EmojiValue emoji) const;

    // Every field in order, without the REST reference and the cached channel.
    [[nodiscard]] std::string repr() const;
    [[nodiscard]] std::string to_string() const { return repr(); }

    // What reactions point back to (made on first use); Reaction::from_data binds to it.
    [[nodiscard]] std::shared_ptr<const detail::MessageAnchor> anchor() const;

private:
    // Points every reaction at a fresh anchor of this message.
    void adopt_reactions();

    std::optional<Channel> channel_;
    // Made lazily, so messages without reactions cost no allocation for it.
    mutable std::shared_ptr<detail::MessageAnchor> anchor_;
};

std::ostream& operator<<(std::ostream& os, const Message& message);

}  // namespace corvane
