/*
 * Grows a shared post by one system message at a time, changing the group only once the joined
 * text is known to fit.
 */
#include "src/core/system_group.hpp"

#include "src/core/message_kind.hpp"
#include "src/corvane_bot/post_split.hpp"

namespace gravlin {

bool SystemGroup::take(const discord::Message& next, const std::string& time) {
    if (message_kind_of(next) != MessageKind::SYSTEM || next.thread) return false;
    // `lines` must already hold the first message's line, since a line break is always put before
    // the new one.
    std::string joined = lines + "\n" + system_line(next, time);
    if (post_length(joined) > POST_LENGTH_LIMIT) return false;
    lines = std::move(joined);
    members.push_back(next);
    return true;
}

}  // namespace gravlin
