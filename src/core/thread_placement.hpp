#pragma once
// Where each of a channel's threads goes in its copied history. A thread whose starting message
// is in the walk follows that message; any other (its starter deleted, started without one,
// private, a forum or media post) goes where its creation time (its id's) falls among the
// channel's messages. Every thread is placed once, however it was found. The walk asks as it
// goes, so the history itself is never held; only the channel's thread list is. Pure; any
// thread.
#include <cstdint>
#include <optional>
#include <unordered_set>
#include <vector>

#include "discord/models/channel.hpp"
#include "discord/models/message.hpp"

namespace gravlin {

class ThreadPlacement {
public:
    ThreadPlacement() = default;
    // `threads`: the channel's thread list, in any order. Those created at or before `after`
    // belong before the walk's start and are left out.
    ThreadPlacement(std::vector<discord::Channel> threads, std::optional<std::uint64_t> after);

    // The threads to copy right before `message`, oldest first: created before it, and not
    // started by a message of the walk.
    [[nodiscard]] std::vector<discord::Channel> before(const discord::Message& message);
    // The thread `message` started, to copy right after it; absent when it started none or
    // that thread was placed already.
    [[nodiscard]] std::optional<discord::Channel> started_by(const discord::Message& message);
    // True when a thread still waiting goes before `message` or may be started by it: a post
    // that gathers several messages must not reach over it. Changes nothing.
    [[nodiscard]] bool waits_until(const discord::Message& message) const;
    // What is left once the walk ended, oldest first. A forum's posts all come here.
    [[nodiscard]] std::vector<discord::Channel> rest();

private:
    std::vector<discord::Channel> waiting_;   // ascending ids, from next_ on
    std::size_t next_ = 0;
    std::unordered_set<std::uint64_t> placed_;  // handed out already, by either way
};

}  // namespace gravlin
