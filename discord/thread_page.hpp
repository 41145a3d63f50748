#pragma once
// One page of a channel's archived threads as the API sends it, and which archive it came
// from. The archives page backwards by the time a thread was archived: the next page is asked
// for with the last thread's archive time, for as long as the API says there is more. Plain
// values.
#include <cstdint>
#include <optional>
#include <set>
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

// The walk through one archive, page by page, that always ends: a page that adds no thread not
// seen before, or whose `before` does not go further back than the last one, is the last one
// asked for, whatever `has_more` says (a cycling A -> B -> A would page for ever). Each thread
// is handed on once. Plain value.
class ArchiveWalk {
public:
    // Keeps the page's new threads in `threads`; returns the `before` of the next page, or
    // absent when the walk is over.
    [[nodiscard]] std::optional<std::string> take(ThreadPage page);

    [[nodiscard]] std::vector<Channel>& threads() noexcept { return threads_; }

private:
    std::vector<Channel> threads_;
    std::set<std::uint64_t> seen_;
    std::optional<std::string> before_;
};

}  // namespace discord
