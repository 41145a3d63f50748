#include "discord/thread_page.hpp"

namespace discord {

std::optional<std::string> ThreadPage::next_before() const {
    if (!has_more) return std::nullopt;
    // The API lists a page newest archived first, so its oldest archive time is its last one.
    for (auto it = threads.rbegin(); it != threads.rend(); ++it)
        if (it->thread_metadata && it->thread_metadata->archive_timestamp) return it->thread_metadata->archive_timestamp;
    return std::nullopt;
}

std::optional<std::string> ArchiveWalk::take(ThreadPage page) {
    auto next = page.next_before();
    bool added = false;
    for (auto& t : page.threads) {
        if (!seen_.insert(t.id).second) continue;
        threads_.push_back(std::move(t));
        added = true;
    }
    // Archive times are ISO 8601 in UTC at one precision, so text order is time order.
    const bool moves_back = next && (!before_ || *next < *before_);
    if (!added || !moves_back) return std::nullopt;
    before_ = next;
    return next;
}

}  // namespace discord
