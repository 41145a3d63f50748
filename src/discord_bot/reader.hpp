#pragma once
// Read-only access to the one source Discord server of the configuration, over the REST-only
// Discord client: log in, fetch the server, list its channels, roles, emojis and stickers,
// read histories oldest first and download images and attachments. Owned by the engine; loop
// thread only. It owns its client (shared, so a history stream can keep it alive).
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "discord/client.hpp"

namespace gravlin {

class DiscordReader {
public:
    // Makes the clients the reader uses; tests swap it to watch them.
    using ClientFactory = std::function<std::shared_ptr<discord::Client>(discord::Intents)>;

    struct Validation {
        bool token = false;
        std::optional<std::string> bot_name;
        bool server = false;
        std::optional<std::string> server_name;
    };

    // Absent from get_server_metadata before the server was fetched.
    struct ServerMetadata {
        std::string name;
        std::string id;  // decimal text
        std::optional<std::string> icon_url;
        std::optional<std::string> banner_url;
    };

    // Fails with std::invalid_argument when `server_id` is not a decimal integer.
    DiscordReader(std::string token, const std::string& server_id, ClientFactory factory = {});

    // The library's default intents plus server members, message content and servers.
    static discord::Intents intents();

    // Creates a client when there is none or it was closed, logs in and fetches the server.
    [[nodiscard]] net::awaitable<void> start();
    // Logs in on a temporary client (always closed afterwards) and looks the server up. Never
    // fails; a cancellation still passes.
    [[nodiscard]] net::awaitable<Validation> validate();
    [[nodiscard]] net::awaitable<std::optional<ServerMetadata>> get_server_metadata();
    [[nodiscard]] net::awaitable<std::string> download_asset(discord::Asset asset);

    // Listings ask Discord anew on each call; empty before start.
    [[nodiscard]] net::awaitable<std::vector<discord::Channel>> get_categories();
    // Every non-category channel, or only those of `category_id` when given and non-zero.
    [[nodiscard]] net::awaitable<std::vector<discord::Channel>> get_channels(
        std::optional<std::uint64_t> category_id = std::nullopt);
    // Every role except the server's default (everyone) role.
    [[nodiscard]] net::awaitable<std::vector<discord::Role>> get_roles();
    [[nodiscard]] net::awaitable<std::vector<discord::Emoji>> get_emojis();
    [[nodiscard]] net::awaitable<std::vector<discord::Sticker>> get_stickers();

    // These need start: they fail with discord::DiscordException before it.
    [[nodiscard]] net::awaitable<discord::Channel> get_channel(std::uint64_t channel_id);
    // Absent when the channel cannot hold messages; an unknown message id fails.
    [[nodiscard]] net::awaitable<std::optional<discord::Message>> get_message(std::uint64_t channel_id,
                                                                              std::uint64_t message_id);
    // A channel's threads, each once, oldest first: the server's active threads whose parent it
    // is and its archived public and private ones. A refused private archive leaves those out
    // and says so; any other failure passes.
    struct ChannelThreads {
        std::vector<discord::Channel> threads;
        bool private_refused = false;
    };
    [[nodiscard]] net::awaitable<ChannelThreads> get_threads(discord::Channel channel);
    // The oldest message of a text channel or thread, or of a forum or media channel's oldest
    // post; absent when empty or of another kind.
    [[nodiscard]] net::awaitable<std::optional<discord::Message>> get_first_message(std::uint64_t channel_id);
    // Oldest first, strictly after `after` (absent or 0: from the first message), at most
    // `limit`. Empty for channels that are neither text channels nor threads.
    [[nodiscard]] net::awaitable<discord::MessageStream> fetch_message_history(
        std::uint64_t channel_id, std::optional<std::size_t> limit = std::nullopt,
        std::optional<std::uint64_t> after = std::nullopt);

    [[nodiscard]] net::awaitable<std::string> download_emoji(discord::Emoji emoji);
    // Lottie stickers have no image and fail.
    [[nodiscard]] net::awaitable<std::string> download_sticker(discord::Sticker sticker);
    // A file over `limit` bytes fails with net::ReplyTooLarge once that much has come.
    [[nodiscard]] net::awaitable<std::string> download_attachment(discord::Attachment attachment,
                                                                  std::size_t limit = net::DEFAULT_REPLY_LIMIT);

    // Closes the client; the server object stays, and a later start fetches it again.
    [[nodiscard]] net::awaitable<void> close();

    [[nodiscard]] const std::string& token() const noexcept { return token_; }
    [[nodiscard]] std::uint64_t server_id() const noexcept { return server_id_; }
    [[nodiscard]] const std::shared_ptr<discord::Client>& client() const noexcept { return client_; }
    [[nodiscard]] const std::optional<discord::Guild>& guild() const noexcept { return guild_; }

private:
    discord::Client& started_client() const;

    std::string token_;
    std::uint64_t server_id_ = 0;
    ClientFactory factory_;
    std::shared_ptr<discord::Client> client_;
    std::optional<discord::Guild> guild_;
};

// The decimal text of a server id as a number; std::invalid_argument otherwise.
std::uint64_t parse_server_id(const std::string& text);

}  // namespace gravlin
