#pragma once
// The REST-only Discord bot client: logs a token in (GET /users/@me), fetches a server and its
// channels, roles, emojis and stickers, channels, messages and histories, and reads images and
// attachments. It never opens a gateway. Owns its HTTPClient; loop thread only.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "discord/endpoints.hpp"
#include "discord/http.hpp"
#include "discord/intents.hpp"
#include "discord/message_stream.hpp"
#include "discord/models/channel.hpp"
#include "discord/models/emoji.hpp"
#include "discord/models/guild.hpp"
#include "discord/models/message.hpp"
#include "discord/models/role.hpp"
#include "discord/models/sticker.hpp"
#include "discord/models/user.hpp"
#include "discord/thread_page.hpp"

namespace discord {

class Client {
public:
    explicit Client(Intents intents = Intents::default_intents(), Endpoints endpoints = Endpoints::from_env(),
                    HttpSettings settings = {});

    // Checks the token with GET /users/@me and remembers the bot user. A refused token raises
    // LoginFailure and the client sends nothing more with it.
    [[nodiscard]] net::awaitable<void> login(std::string token);
    // The bot user, known after a successful login.
    [[nodiscard]] const std::optional<User>& user() const noexcept { return user_; }

    [[nodiscard]] net::awaitable<Guild> fetch_guild(std::uint64_t guild_id);
    // Lists leave out (and log) an element that cannot be read; a null list is empty.
    // Every channel of the server (threads excluded), in the order Discord delivers them.
    [[nodiscard]] net::awaitable<std::vector<Channel>> fetch_channels(std::uint64_t guild_id);
    [[nodiscard]] net::awaitable<std::vector<Role>> fetch_roles(std::uint64_t guild_id);
    [[nodiscard]] net::awaitable<std::vector<Emoji>> fetch_emojis(std::uint64_t guild_id);
    [[nodiscard]] net::awaitable<std::vector<Sticker>> fetch_stickers(std::uint64_t guild_id);
    // The server's threads that are not archived, of every channel.
    [[nodiscard]] net::awaitable<std::vector<Channel>> fetch_active_threads(std::uint64_t guild_id);
    // One page of a channel's archived threads, newest archived first: those archived before
    // `before` (ISO 8601; absent: from the newest).
    [[nodiscard]] net::awaitable<ThreadPage> fetch_archived_threads(std::uint64_t channel_id, ThreadArchive archive,
                                                                    std::optional<std::string> before);
    // Every page of a channel's archived threads of that kind, each thread once; the paging
    // ends early at a page that brings no new thread or does not go further back (ArchiveWalk).
    [[nodiscard]] net::awaitable<std::vector<Channel>> fetch_all_archived_threads(std::uint64_t channel_id,
                                                                                  ThreadArchive archive);
    // A channel or a thread.
    [[nodiscard]] net::awaitable<Channel> fetch_channel(std::uint64_t channel_id);
    [[nodiscard]] net::awaitable<Message> fetch_message(std::uint64_t channel_id, std::uint64_t message_id);
    // One page as the API sends it: the `limit` (1-100) messages right after `after`, newest first.
    [[nodiscard]] net::awaitable<std::vector<Message>> fetch_messages_after(std::uint64_t channel_id,
                                                                            std::uint64_t after, int limit);
    // The same page with what a history walk needs to go on past messages it could not read.
    [[nodiscard]] net::awaitable<MessagePage> fetch_message_page(std::uint64_t channel_id, std::uint64_t after,
                                                                 int limit);
    // The history after `after` (exclusive; 0 = from the first message), oldest first.
    // The client must outlive the stream.
    [[nodiscard]] MessageStream history(std::uint64_t channel_id, std::uint64_t after = 0,
                                        std::optional<std::size_t> limit = std::nullopt);

    // Whole body of an image or attachment URL, fetched without credentials; a body over
    // `limit` bytes fails with net::ReplyTooLarge as soon as it passes it.
    [[nodiscard]] net::awaitable<std::string> read(std::string url, std::size_t limit = net::DEFAULT_REPLY_LIMIT);
    // A sticker's image; Lottie stickers and unknown formats have none and fail with
    // DiscordException.
    [[nodiscard]] net::awaitable<std::string> read_sticker(Sticker sticker);

    void close();
    [[nodiscard]] bool is_closed() const noexcept { return http_.closed(); }
    [[nodiscard]] Intents intents() const noexcept { return intents_; }
    [[nodiscard]] const Endpoints& endpoints() const noexcept { return http_.endpoints(); }
    [[nodiscard]] HTTPClient& http() noexcept { return http_; }

private:
    void require_login() const;

    Intents intents_;
    HTTPClient http_;
    std::optional<User> user_;
    bool logged_in_ = false;
};

}  // namespace discord
