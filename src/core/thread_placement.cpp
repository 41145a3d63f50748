#include "src/core/thread_placement.hpp"

#include <algorithm>
#include <utility>

namespace gravlin {

ThreadPlacement::ThreadPlacement(std::vector<discord::Channel> threads, std::optional<std::uint64_t> after)
    : waiting_(std::move(threads)) {
    std::sort(waiting_.begin(), waiting_.end(),
              [](const discord::Channel& a, const discord::Channel& b) { return a.id < b.id; });
    waiting_.erase(std::unique(waiting_.begin(), waiting_.end(),
                               [](const discord::Channel& a, const discord::Channel& b) { return a.id == b.id; }),
                   waiting_.end());
    if (after)
        waiting_.erase(waiting_.begin(), std::upper_bound(waiting_.begin(), waiting_.end(), *after,
                                                          [](std::uint64_t id, const discord::Channel& t) {
                                                              return id < t.id;
                                                          }));
}

std::vector<discord::Channel> ThreadPlacement::before(const discord::Message& message) {
    std::vector<discord::Channel> out;
    // A thread carrying the message's own id is the one it started (Discord gives a thread its
    // starter's id), so it waits for started_by.
    while (next_ < waiting_.size() && waiting_[next_].id < message.id) {
        if (placed_.insert(waiting_[next_].id).second) out.push_back(std::move(waiting_[next_]));
        ++next_;
    }
    return out;
}

std::optional<discord::Channel> ThreadPlacement::started_by(const discord::Message& message) {
    const bool listed_here = next_ < waiting_.size() && waiting_[next_].id == message.id;
    std::uint64_t id = 0;
    if (message.thread) id = message.thread->id;
    else if (listed_here) id = message.id;
    else return std::nullopt;
    const bool listed_is_it = listed_here && waiting_[next_].id == id;
    if (!placed_.insert(id).second) {
        if (listed_is_it) ++next_;
        return std::nullopt;
    }
    // The listing's copy knows more of it (tags, archive state) than the message's.
    if (listed_is_it) return std::move(waiting_[next_++]);
    // A listed thread with the message's id that the message does not name stays waiting and
    // follows by its time.
    return message.thread;
}

bool ThreadPlacement::waits_until(const discord::Message& message) const {
    for (std::size_t i = next_; i < waiting_.size() && waiting_[i].id <= message.id; ++i)
        if (!placed_.contains(waiting_[i].id)) return true;
    return false;
}

std::vector<discord::Channel> ThreadPlacement::rest() {
    std::vector<discord::Channel> out;
    for (; next_ < waiting_.size(); ++next_)
        if (placed_.insert(waiting_[next_].id).second) out.push_back(std::move(waiting_[next_]));
    return out;
}

}  // namespace gravlin
