#pragma once
// A run of system messages that share one post in the target: the first message's dim line
// and the lines of those that follow it with nothing between, while the post stays within the
// target's length limit. The first message is copied like any other; the others map to its
// post. A plain value, but share_post writes to the state store, so it runs on the loop
// thread only, like the store itself.
#include <cstdint>
#include <string>
#include <vector>

#include "discord/models/message.hpp"
#include "src/core/copy_report.hpp"
#include "src/core/state.hpp"

namespace gravlin {

struct SystemGroup {
    std::string lines;  // the whole post's text, the first message's line included
    std::vector<discord::Message> members;  // the messages after the first

    // Adds `next` (its line showing `time`) when it is a system message without a thread and
    // its line still fits; false leaves the group as it was.
    bool take(const discord::Message& next, const std::string& time);

    // After the first message's copy: each member maps to the post `first_id` maps to (when
    // it has one, counted as created) and the channel's time moves past it.
    void share_post(MigrationState& state, CopyReport& report, std::uint64_t first_id, std::uint64_t channel_id) const;
};

}  // namespace gravlin
