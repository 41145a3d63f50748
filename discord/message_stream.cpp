#include "discord/message_stream.hpp"

#include <algorithm>

#include "discord/client.hpp"
#include "discord/errors.hpp"

namespace discord {

MessageStream::MessageStream(Client& client, std::uint64_t channel_id, std::uint64_t after,
                             std::optional<std::size_t> limit)
    : client_(&client), channel_id_(channel_id), after_(after), remaining_(limit), exhausted_(limit == 0) {}

net::awaitable<std::optional<Message>> MessageStream::next() {
    // A page whose messages were all left out as unreadable is not the end: read on.
    while (page_.empty() && !exhausted_) {
        int want = PAGE_SIZE;
        if (remaining_) want = static_cast<int>(std::min<std::size_t>(*remaining_, PAGE_SIZE));
        MessagePage page;
        page = co_await client_->fetch_message_page(channel_id_, after_, want);
        // A short page is the last one: nothing newer exists yet. Counted as sent, because a
        // message left out as unreadable does not mean the history ended.
        if (page.delivered < static_cast<std::size_t>(want)) exhausted_ = true;
        // A page that repeats older messages (a broken cache, a hostile peer) must not have them
        // posted twice: only what is newer than the last message handed on goes on.
        const auto last = after_;
        std::erase_if(page.messages, [last](const Message& m) { return m.id <= last; });
        if (remaining_) {
            *remaining_ -= std::min(*remaining_, page.messages.size());
            if (*remaining_ == 0) exhausted_ = true;
        }
        if (!exhausted_ && page.newest_id <= after_)
            throw DiscordException("Discord sent a full page of messages without one newer than the last one read");
        after_ = std::max(after_, page.newest_id);
        // Discord sends each page newest first; hand it on oldest first.
        std::sort(page.messages.begin(), page.messages.end(),
                  [](const Message& a, const Message& b) { return a.id < b.id; });
        for (auto& m : page.messages) page_.push_back(std::move(m));
    }
    if (page_.empty()) co_return std::nullopt;
    auto m = std::move(page_.front());
    page_.pop_front();
    co_return m;
}

}  // namespace discord
