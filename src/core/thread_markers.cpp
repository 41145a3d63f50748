/*
 * Builds marker lines from a thread's name, closing the bold that THREAD_START opens. A thread
 * named "Help" with the tags "bug" and "new" gives "> <<< THREAD: **Help** >>> [bug, new]".
 */
#include "src/core/thread_markers.hpp"

#include <algorithm>

#include "src/corvane_bot/safe_text.hpp"

namespace gravlin {

std::string thread_opening_marker(const discord::Channel& thread, const std::vector<discord::ForumTag>& tags) {
    std::string text = THREAD_START;
    text += plain_name(thread.name);
    text += "** >>>";
    std::string names;
    // Tags appear in the order the thread applies them, not the order of `tags`; if none is found,
    // the brackets are left out too.
    for (const auto id : thread.applied_tags) {
        auto tag = std::find_if(tags.begin(), tags.end(), [id](const discord::ForumTag& t) { return t.id == id; });
        if (tag == tags.end()) continue;
        names += names.empty() ? "" : ", ";
        names += plain_name(tag->name);
    }
    if (!names.empty()) {
        text += " [";
        text += names;
        text += "]";
    }
    return text;
}

std::string thread_continued_marker(const discord::Channel& thread) {
    std::string text = THREAD_START;
    text += plain_name(thread.name);
    text += "** (continued) >>>";
    return text;
}

}  // namespace gravlin
