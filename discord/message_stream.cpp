#include "discord/message_stream.hpp"

#include <algorithm>

#include "discord/client.hpp"

namespace discord {

MessageStream::MessageStream(Client& client, std::uint64_t channel_id, std::uint64_t after,
                             std::optional<std::size_t> limit)
    : client_(&client), channel_id_(channel_id), after_(after), remaining_(limit), exhausted_(limit == 0) {}

net::awaitable<std::optional<Message>> MessageStream::next() {
    if (page_.empty() && !exhausted_) {
        int want = PAGE_SIZE;
        if (remaining_) want = static_cast<int>(std::min<std::size_t>(*remaining_, PAGE_SIZE));
        std::vector<Message> page;
        page = co_await client_->fetch_messages_after(channel_id_, after_, want);
        // A short page is the last one: nothing newer exists yet.
        if (static_cast<int>(page.size()) < want) exhausted_ = true;
        if (remaining_) {
            *remaining_ -= std::min(*remaining_, page.size());
            if (*remaining_ == 0) exhausted_ = true;
        }
        for (const auto& m : page) after_ = std::max(after_, m.id);
        // Discord sends each page newest first; hand it on oldest first.
        std::sort(page.begin(), page.end(), [](const Message& a, const Message& b) { return a.id < b.id; });
        for (auto& m : page) page_.push_back(std::move(m));
    }
    if (page_.empty()) co_return std::nullopt;
    auto m = std::move(page_.front());
    page_.pop_front();
    co_return m;
}

}  // namespace discord
