#pragma once
// What the engine's history files share (engine_history*.cpp; not for other callers): one copy
// under way, the walk that reads a channel and hands each step to a scan or a copy, and the
// thread copies. Loop thread only.
#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "src/core/engine.hpp"
#include "src/core/history_resume.hpp"
#include "src/core/history_walk.hpp"

namespace gravlin {

using HistoryStats = MigrationEngine::HistoryStats;
using CountProgress = MigrationEngine::CountProgress;

// One history copy under way: the engine, the report it fills (one per channel when several
// run at once), what a continued copy knows, and whom to tell of each message carried out.
struct CopyRun {
    MigrationEngine& engine;
    CopyReport& report;
    HistoryResume* resume = nullptr;
    MigrationEngine::MessagesDone on_messages;
};

// What a channel's walk needs to know of it beyond its messages.
struct ChannelThreadPlan {
    WalkThreads walk;
    std::vector<discord::ForumTag> tags;  // those its forum posts may carry
    bool private_refused = false;         // the bot may not list its archived private threads
    // A forum or media channel, whose history is its posts: their messages are the channel's.
    bool forum = false;
    // The private threads left out of `walk`, as copy_private_threads asks.
    std::vector<discord::Channel> private_left_out;
};

// Reads the channel and its threads; threads created at or before `after` are the earlier ones.
// The one place that leaves private threads out, so the scan counts what the copy posts.
[[nodiscard]] net::awaitable<ChannelThreadPlan> plan_threads(MigrationEngine& engine, std::uint64_t channel_id,
                                                             std::optional<std::uint64_t> after);

// Of the private threads the plan left out, those its walk would have copied: created after
// `after`, or copied before and so continued by a continued copy (`resume`, may be null). One
// created in the very millisecond a continued copy starts at counts, though the walk might have
// found it done: only a walk with it can tell, and this names threads, it posts none.
[[nodiscard]] int private_threads_left_out(const ChannelThreadPlan& plan, std::optional<std::uint64_t> after,
                                           const HistoryResume* resume);

using StepHandler = std::function<net::awaitable<void>(WalkStep&)>;

// Reads the channel's history from where `walk` starts it (after `after`, or before an
// unfinished message) into `walk` and hands each step it decides to `carry_out`, in order,
// until the history ends or the stop flag is cleared. The references are the caller's, alive
// across the call. Read failures pass, as do those of `carry_out`.
[[nodiscard]] net::awaitable<void> walk_history(MigrationEngine& engine, std::uint64_t channel_id,
                                                std::optional<std::uint64_t> after, HistoryWalk& walk,
                                                const StepHandler& carry_out);

// Whether a stopped run finished the thread `place` puts before a message of the channel (or
// after the last one). Its channel's time past it says so; within the same millisecond only
// what the stopped run did after it can: the next thread of the group begun, or the message
// after it handled or posted. The references are the caller's.
[[nodiscard]] net::awaitable<bool> placed_thread_done(MigrationEngine& engine, const HistoryResume& resume,
                                                      std::uint64_t channel_id, const PlaceThread& place);

// Whether a thread's copy got under way in an earlier run: then its opening marker exists.
[[nodiscard]] net::awaitable<bool> thread_begun(MigrationEngine& engine, const HistoryResume& resume,
                                                std::uint64_t thread_id);

// Whether the stopped run was inside the continued section of the thread: the post of its last
// recorded message (from `from` on) is the target's newest recorded post, with no end marker
// after it. The resume is the caller's, alive across the call.
[[nodiscard]] net::awaitable<bool> continued_section_open(MigrationEngine& engine, const HistoryResume& resume,
                                                          std::uint64_t thread_id, std::uint64_t from);

// A failure no single message or thread can contain: the copy must stop at once.
[[nodiscard]] bool stops_the_copy(const std::exception_ptr& failure);

// The target channel cannot take the channel's posts (gone, closed to the bot, or every post
// refused): its copy stops, and its other messages wait for the next run. what() is the
// line the operator reads.
class ChannelStopped : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
// stops_the_copy, or the channel stopped: a thread of the channel must not contain it.
[[nodiscard]] bool ends_the_channel(const std::exception_ptr& failure);

// The channel's (or thread's) stored time moves to `at` when that is later: a message retried
// from before it must not take it back.
void advance_time(MigrationState& state, std::uint64_t channel_id, discord::Timestamp at);

// ---- The scan (engine_history_scan.cpp) ----
// Counts into `stats` what a copy of the channel after `after` posts; with `resume`, only what
// a continued copy still posts. Threads are listed and placed when `list_threads`. The
// running message count goes to `progress_callback` at multiples of ten. The references are
// the caller's, who awaits this to its end.
[[nodiscard]] net::awaitable<void> analyze_channel(MigrationEngine& engine, std::uint64_t channel_id,
                                                   std::optional<std::uint64_t> after, HistoryStats& stats,
                                                   const CountProgress& progress_callback,
                                                   const HistoryResume* resume, bool list_threads);

// ---- The copy (engine_history_copy.cpp) ----
// Copies the channel's history after `after` into the target channel, as the walk decides;
// returns the messages handled (a forum's post messages included, other thread messages not).
[[nodiscard]] net::awaitable<int> copy_channel(CopyRun& run, std::uint64_t channel_id, std::string target_channel_id,
                                               std::optional<std::uint64_t> after,
                                               const CountProgress& progress_callback, bool list_threads);

// ---- Threads (engine_history_threads.cpp) ----
// A thread between its two markers, under a parent message decided as `parent`. Any failure
// passes; returns how many of its messages were handled. `target_channel_id` is the caller's,
// alive across the whole call.
[[nodiscard]] net::awaitable<int> copy_thread(CopyRun& run, discord::Channel thread,
                                              const std::string& target_channel_id, MessageStep parent,
                                              std::vector<discord::ForumTag> tags);
// A thread placed by its creation time, unless a stopped run finished it (`done`); then that
// time is recorded as the channel's. A failure is contained to the thread. Returns how many of
// its messages were handled. The references are the caller's, alive across the whole call.
[[nodiscard]] net::awaitable<int> copy_placed_thread(CopyRun& run, discord::Channel thread, std::uint64_t channel_id,
                                                     const std::string& target_channel_id,
                                                     const std::vector<discord::ForumTag>& tags, bool done);
// A thread copied in an earlier run, continued from `step.from`: its messages since, between a
// "(continued)" marker and the end marker. A failure is contained to the thread. The
// references are the caller's, alive across the whole call.
[[nodiscard]] net::awaitable<void> copy_continued_thread(CopyRun& run, const ContinueThread& step,
                                                         const std::string& target_channel_id);

}  // namespace gravlin
