/*
 * Plays the channel queue through a heap of end times, one entry for each copy that can run at
 * once, and rounds the latest end up to whole seconds; a second pure function words such a
 * duration for reading.
 */
#include "src/core/history_estimate.hpp"

#include <algorithm>
#include <functional>
#include <queue>

#include <fmt/format.h>

namespace gravlin {

std::chrono::seconds estimate_copy_time(const std::vector<long>& messages_per_channel, std::chrono::seconds delay,
                                        std::size_t at_once) {
    using std::chrono::milliseconds;
    const milliseconds per_message = std::chrono::duration_cast<milliseconds>(delay) + POST_TIME;
    // The moments the running channels end, earliest on top: the next channel takes that slot.
    std::priority_queue<milliseconds, std::vector<milliseconds>, std::greater<>> slots;
    for (std::size_t i = 0; i < std::max<std::size_t>(at_once, 1); ++i) slots.push(milliseconds(0));
    milliseconds finish(0);
    for (const long messages : messages_per_channel) {
        const milliseconds begins = slots.top();
        slots.pop();
        // A negative count costs no time. With a 1 s delay a message takes 1300 ms, so counts 10,
        // 20 and 5, two at once, end at 13 s, 26 s and 19.5 s: the result is 26 s.
        const milliseconds ends = begins + per_message * std::max(messages, 0L);
        finish = std::max(finish, ends);
        slots.push(ends);
    }
    return std::chrono::ceil<std::chrono::seconds>(finish);
}

std::string duration_text(std::chrono::seconds duration) {
    const long seconds = std::max<long>(duration.count(), 0);
    if (seconds < 60) return fmt::format("{} s", seconds);
    // 61 s reads as 2 min, and 3541 s already gives 60 minutes and so reads as 1 h 00 min.
    const long minutes = (seconds + 59) / 60;
    if (minutes < 60) return fmt::format("{} min", minutes);
    return fmt::format("{} h {:02} min", minutes / 60, minutes % 60);
}

}  // namespace gravlin
