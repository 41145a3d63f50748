#pragma once
// A run of system messages that share one post in the target: the first message's dim line
// and the lines of those that follow it with nothing between, while the post stays within the
// target's length limit. The first message is copied like any other; the others map to its
// post, recorded with the first's mapping in one journal write. Plain value; any thread.
#include <cstdint>
#include <string>
#include <vector>

#include "discord/models/message.hpp"

namespace gravlin {

struct SystemGroup {
    std::string lines;  // the whole post's text, the first message's line included
    std::vector<discord::Message> members;  // the messages after the first

    // Adds `next` (its line showing `time`) when it is a system message without a thread and
    // its line still fits; false leaves the group as it was.
    bool take(const discord::Message& next, const std::string& time);
};

}  // namespace gravlin
