#pragma once
// A channel history read oldest first, one page of up to 100 messages at a time: the next page
// is requested only when the current one is used up, so memory stays at one page whatever the
// history's length. The Client it reads through must outlive it (see keep_alive). Loop thread only.
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <vector>

#include "discord/models/message.hpp"
#include "net/async.hpp"

namespace discord {

class Client;

// One page of a history as read: the messages that could be read, and what Discord sent.
struct MessagePage {
    std::vector<Message> messages;
    std::size_t delivered = 0;    // elements in the reply, read or not
    std::uint64_t newest_id = 0;  // the highest id among them that could be read; 0: none
};

class MessageStream {
public:
    static constexpr int PAGE_SIZE = 100;

    // A stream that yields nothing.
    MessageStream() = default;
    // Messages of `channel_id` with an id greater than `after`, at most `limit` of them.
    MessageStream(Client& client, std::uint64_t channel_id, std::uint64_t after, std::optional<std::size_t> limit);

    // The next message, or absent at the end; each id is greater than the one before. A failed
    // page request passes to the caller; the stream can then be asked again and retries the
    // same page. A full page with nothing newer fails with DiscordException: the history
    // cannot go on.
    [[nodiscard]] net::awaitable<std::optional<Message>> next();

    // Keeps `owner` (typically the shared Client) alive as long as the stream.
    void keep_alive(std::shared_ptr<const void> owner) { owner_ = std::move(owner); }

private:
    std::shared_ptr<const void> owner_;
    Client* client_ = nullptr;
    std::uint64_t channel_id_ = 0;
    std::uint64_t after_ = 0;
    std::optional<std::size_t> remaining_;
    std::deque<Message> page_;
    bool exhausted_ = true;
};

}  // namespace discord
