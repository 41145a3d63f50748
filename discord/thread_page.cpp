#include "discord/thread_page.hpp"

namespace discord {

std::optional<std::string> ThreadPage::next_before() const {
    if (!has_more) return std::nullopt;
    // The API lists a page newest archived first, so its oldest archive time is its last one.
    for (auto it = threads.rbegin(); it != threads.rend(); ++it)
        if (it->thread_metadata && it->thread_metadata->archive_timestamp) return it->thread_metadata->archive_timestamp;
    return std::nullopt;
}

}  // namespace discord
