#pragma once
// How long a copy of several channels' history will take, and how that reads: pure functions.
#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

namespace gravlin {

// What one post costs on top of the configured delay (a download and an upload on a typical
// line); the services' own limits can make it longer, which the screen says.
inline constexpr std::chrono::milliseconds POST_TIME{300};

// Channels start in list order, `at_once` at a time, each the moment another ends; a channel
// takes its messages times (delay + POST_TIME). 0 `at_once` counts as 1.
std::chrono::seconds estimate_copy_time(const std::vector<long>& messages_per_channel, std::chrono::seconds delay,
                                        std::size_t at_once);

// "1 h 05 min", "12 min", "40 s": minutes rounded up from a minute on, and hours from an hour.
std::string duration_text(std::chrono::seconds duration);

}  // namespace gravlin
