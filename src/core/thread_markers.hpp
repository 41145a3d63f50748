#pragma once
// The posts that frame a copied thread or forum post in its channel's history: an opening
// marker naming it (a forum post's tags appended by name) and a closing marker. Pure.
#include <string>
#include <vector>

#include "discord/models/channel.hpp"

namespace gravlin {

inline constexpr const char* THREAD_START = "> <<< THREAD: **";
inline constexpr const char* THREAD_END = "> <<< END OF THREAD >>>";

// `tags`: the tags the thread's channel offers; an applied tag it does not name is left out.
[[nodiscard]] std::string thread_opening_marker(const discord::Channel& thread,
                                                const std::vector<discord::ForumTag>& tags);

// Opens the messages a thread copied earlier got since: "> <<< THREAD: **name** (continued) >>>".
[[nodiscard]] std::string thread_continued_marker(const discord::Channel& thread);

}  // namespace gravlin
