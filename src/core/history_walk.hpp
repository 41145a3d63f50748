#pragma once
// HistoryWalk: what a channel's history copy does next, decided from the messages as they are
// read, the channel's threads and what an earlier run left, with no I/O. The scan of a copy
// counts the steps and the copy carries them out, so what the scan counts is what the copy
// posts. It is fed one message at a time and holds one back: whether a message was handled
// before, and which system messages after it share its post, can only be told from the ones
// after it. Loop thread only (it reads the state store through the resume).
#include <cstdint>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

#include "discord/models/channel.hpp"
#include "discord/models/message.hpp"
#include "src/core/history_resume.hpp"
#include "src/core/system_group.hpp"
#include "src/core/thread_placement.hpp"

namespace gravlin {

// A thread no message of the walk started, copied whole where its creation time falls. A
// stopped run may have finished it; what tells (see placed_thread_done) is the next thread of
// the same group and the message it is placed before (null after the last one).
struct PlaceThread {
    discord::Channel thread;
    std::optional<std::uint64_t> next_in_group;
    const discord::Message* before = nullptr;  // valid until the walk is fed again
};

// Handled whole, thread included, in an earlier run.
struct PassOver {
    std::uint64_t id = 0;
};

// Stood for by a thread's markers and its parent message: nothing to post, but the channel's
// time moves past it.
struct RecordTime {
    std::uint64_t id = 0;
    discord::Timestamp created_at{};
};

// One post: a message, or a run of system messages that share it (`group.members` after the
// first; `group.lines` is the post's text, empty for a regular message); then the thread the
// message started, if any.
struct PostMessage {
    discord::Message message;
    SystemGroup group;
    std::optional<discord::Channel> started;
    bool mapped = false;                     // posted whole and recorded in an earlier run
    const discord::Message* next = nullptr;  // the message after the post's last; valid until the walk is fed again
};

// A thread copied in an earlier run, walked again from `from` for the messages it got since.
struct ContinueThread {
    discord::Channel thread;
    std::uint64_t from = 0;
};

using WalkStep = std::variant<PlaceThread, PassOver, RecordTime, PostMessage, ContinueThread>;

// What the walk of a channel (not of a thread: threads hold no threads) knows of its threads.
struct WalkThreads {
    ThreadPlacement placement;
    // Threads created before the walk's start; with a resume, those copied then are continued.
    std::vector<discord::Channel> earlier;
};

class HistoryWalk {
public:
    // `resume`: what a continued copy knows, alive as long as this; null for a first copy.
    HistoryWalk(std::uint64_t channel_id, const HistoryResume* resume, std::optional<WalkThreads> threads = {});

    // The steps `message`, the next one of the history, lets the walk decide, in order.
    [[nodiscard]] std::vector<WalkStep> push(discord::Message message);
    // Where the reading of a history whose handled messages end at `after` starts: before the
    // channel's oldest unfinished message, when a continued copy knows one.
    [[nodiscard]] std::optional<std::uint64_t> start_after(std::optional<std::uint64_t> after) const {
        return resume_ ? resume_->walk_from(channel_id_, after) : after;
    }
    // The steps left once the history ended.
    [[nodiscard]] std::vector<WalkStep> finish();

private:
    // The held message's step, now that `next` (null at the end) tells.
    void decide_held(const discord::Message* next, std::vector<WalkStep>& out);
    void post_held(const discord::Message* next, std::vector<WalkStep>& out);
    // Takes `next` into the held system group when nothing stands between them.
    bool gather(const discord::Message& next);
    void place(std::vector<discord::Channel> group, const discord::Message* before, std::vector<WalkStep>& out) const;
    [[nodiscard]] bool mapped(std::uint64_t id) const { return resume_ && resume_->mapped(id); }
    // Removes the thread from the earlier ones and hands it over, if it is one of them.
    std::optional<discord::Channel> take_earlier(std::uint64_t thread_id);

    std::uint64_t channel_id_;
    const HistoryResume* resume_;
    std::optional<WalkThreads> threads_;
    // The message held back, on the heap so that steps may point at it while it waits.
    std::unique_ptr<discord::Message> held_;
    std::optional<discord::Channel> held_started_;
    // Set once the held message heads a run of system messages that may grow.
    std::optional<SystemGroup> group_;
};

}  // namespace gravlin
