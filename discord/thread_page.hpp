#pragma once
// One page of a channel's archived threads as the API sends it, and which archive it came
// from. The archives page backwards by the time a thread was archived: the next page is asked
// for with the last thread's archive time, for as long as the API says there is more. Plain
// values.
#include <optional>
#include <string>
#include <vector>

#include "discord/models/channel.hpp"

namespace discord {

enum class ThreadArchive { PUBLIC, PRIVATE };

struct ThreadPage {
    std::vector<Channel> threads;
    bool has_more = false;

    // The `before` of the page after this one; absent when this is the last page or when it
    // cannot go further back (no thread on it carries an archive time).
    [[nodiscard]] std::optional<std::string> next_before() const;
};

}  // namespace discord
