#pragma once
// Channel: one channel of a community (or a DM), built from REST replies and gateway events.
// A plain value; loop thread only for its actions. `_http` shares the REST client it came
// through, so the Channel may outlive the Client; an action copies what it needs before it
// first suspends, so the Channel itself may go away while the action runs.
#include <memory>
#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "corvane/enums.hpp"
#include "corvane/file.hpp"
#include "corvane/models/embed.hpp"
#include "corvane/models/snowflake_time.hpp"
#include "corvane/snowflake.hpp"
#include "net/async.hpp"

namespace corvane {

class HTTPClient;
class Message;

struct ChannelSendArgs {
    std::optional<std::string> content = std::nullopt;
    // Replaces `embeds` when given.
    std::optional<Embed> embed = std::nullopt;
    std::vector<Embed> embeds = {};
    // Replaces `files` when given.
    std::optional<File> file = std::nullopt;
    // An empty list is sent as an empty list (a JSON body), absent as none.
    std::optional<std::vector<File>> files = std::nullopt;
    std::optional<nlohmann::ordered_json> message_reference = std::nullopt;
};

struct Channel {
    std::uint64_t id = 0;
    // The code as received; may be newer than the ChannelType list.
    int type = GUILD_TEXT;
    std::optional<std::string> name;
    std::optional<std::uint64_t> guild_id;
    std::optional<std::int64_t> position;
    std::optional<std::string> topic;
    bool nsfw = false;
    // The enclosing category.
    std::optional<std::uint64_t> parent_id;

    std::shared_ptr<HTTPClient> _http;

    // Fails with std::invalid_argument without "id" or "type", or with a malformed id.
    [[nodiscard]] static Channel from_data(const nlohmann::ordered_json& data,
                                           std::shared_ptr<HTTPClient> http = nullptr);

    [[nodiscard]] std::string mention() const { return "<#" + std::to_string(id) + ">"; }
    [[nodiscard]] DateTime created_at() const { return snowflake_to_datetime(id); }
    [[nodiscard]] bool is_text_channel() const noexcept { return type == GUILD_TEXT; }
    [[nodiscard]] bool is_voice_channel() const noexcept { return type == GUILD_VOICE; }
    [[nodiscard]] bool is_dm() const noexcept { return type == DM; }
    [[nodiscard]] bool is_category() const noexcept { return type == GUILD_CATEGORY; }

    using SendArgs = ChannelSendArgs;
    // Posts a message here; the result carries this channel's REST reference.
    [[nodiscard]] net::awaitable<Message> send(SendArgs args) const;
    [[nodiscard]] net::awaitable<Message> fetch_message(Snowflake message_id) const;

    [[nodiscard]] std::string repr() const;
    [[nodiscard]] std::string to_string() const { return repr(); }

    // Identity is the id: a renamed channel is still the same channel.
    friend bool operator==(const Channel& a, const Channel& b) noexcept { return a.id == b.id; }
};

std::ostream& operator<<(std::ostream& os, const Channel& channel);

}  // namespace corvane

template <>
struct std::hash<corvane::Channel> {
    std::size_t operator()(const corvane::Channel& c) const noexcept {
        return std::hash<std::uint64_t>{}(c.id);
    }
};
