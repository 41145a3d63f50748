// Threads and forum posts in a history copy: each between an opening and a closing marker, in
// the place the walk gives it; one copied in an earlier run is continued under a
// "(continued)" marker.
#include "src/core/engine_history_internal.hpp"
#include "src/core/thread_markers.hpp"
#include "src/failure.hpp"
#include "src/loggers.hpp"

namespace gravlin {

namespace {

// A marker post, unless it exists already (`step`). A failure is printed; the report
// names it as `item`, since a reader of the target misses where the thread starts or ends.
net::awaitable<void> post_marker(CopyRun& run, const std::string& target_channel_id, std::string text,
                                 MarkerStep step, std::string item) {
    MigrationEngine& engine = run.engine;
    if (step != MarkerStep::POST) co_return;
    Written<std::string> marker;
    marker = co_await engine.corvane_writer.send_marker(target_channel_id, std::move(text));
    engine.print_outcome(marker, "Failed to send marker: ");
    if (!marker) run.report.fail(std::move(item), marker.reason());
    if (run.resume) run.resume->posted();
}

// A thread copied in an earlier run, from `from`: its messages since when it got any or the
// stopped run left its section open. A marker the stopped run left is adopted. Any failure
// passes. The references are the caller's, alive across the whole call.
net::awaitable<void> continue_thread(CopyRun& run, const discord::Channel& thread, std::uint64_t from,
                                     const std::string& target_channel_id) {
    MigrationEngine& engine = run.engine;
    HistoryStats left;
    const CountProgress no_reports;
    co_await analyze_channel(engine, thread.id, from, left, no_reports, run.resume, false);
    bool open = false;
    open = co_await continued_section_open(engine, *run.resume, thread.id, from);
    if (left.messages == 0 && !open) co_return;
    loggers::engine().info("Thread '{}' ({}) got {} message(s) since it was copied{}", thread.name, thread.id,
                           left.messages, open ? "; its continued section was left open" : "");
    std::string opening = thread_continued_marker(thread);
    const MarkerStep opening_step =
        open ? MarkerStep::ALREADY_POSTED : run.resume->opening_marker(MessageStep::POST, false, opening);
    co_await post_marker(run, target_channel_id, std::move(opening), opening_step,
                         "opening marker of thread '" + thread.name + "' (continued)");
    [[maybe_unused]] int copied = 0;
    copied = co_await copy_channel(run, thread.id, target_channel_id, from, no_reports, false);
    const MarkerStep closing_step = run.resume->closing_marker(THREAD_END);
    co_await post_marker(run, target_channel_id, THREAD_END, closing_step,
                         "closing marker of thread '" + thread.name + "' (continued)");
}

// A failure that ends one thread's copy, reported under its name; one that stops the copy passes.
void contain_thread_failure(CopyRun& run, const net::ContainedFailure& outcome, std::string_view verb,
                            const std::string& name) {
    if (ends_the_channel(outcome.failure())) outcome.rethrow_if_failed();
    loggers::engine().error("Failed to {} thread '{}': {}", verb, name, failure_text(outcome.failure()));
    run.report.fail("thread '" + name + "'", failure_text(outcome.failure()));
}

}  // namespace

net::awaitable<int> copy_thread(CopyRun& run, discord::Channel thread, const std::string& target_channel_id,
                                MessageStep parent, std::vector<discord::ForumTag> tags) {
    MigrationEngine& engine = run.engine;
    HistoryResume* resume = run.resume;
    bool begun = false;
    if (resume && parent == MessageStep::LEAVE_POSTED) begun = co_await thread_begun(engine, *resume, thread.id);
    std::string opening = thread_opening_marker(thread, tags);
    const MarkerStep opening_step = resume ? resume->opening_marker(parent, begun, opening) : MarkerStep::POST;
    co_await post_marker(run, target_channel_id, std::move(opening), opening_step,
                         "opening marker of thread '" + thread.name + "'");
    int copied = 0;
    const CountProgress no_reports;
    copied = co_await copy_channel(run, thread.id, target_channel_id, std::nullopt, no_reports, false);
    const MarkerStep closing_step = resume ? resume->closing_marker(THREAD_END) : MarkerStep::POST;
    co_await post_marker(run, target_channel_id, THREAD_END, closing_step,
                         "closing marker of thread '" + thread.name + "'");
    co_return copied;
}

net::awaitable<int> copy_placed_thread(CopyRun& run, discord::Channel thread, std::uint64_t channel_id,
                                       const std::string& target_channel_id,
                                       const std::vector<discord::ForumTag>& tags, bool done) {
    MigrationEngine& engine = run.engine;
    if (done) {
        ++run.report.skipped;
        co_return 0;
    }
    loggers::engine().info("Placing thread '{}' ({}) by its creation time", thread.name, thread.id);
    const std::string name = thread.name;
    const auto created = discord::snowflake_time(thread.id);
    // A thread placed by its time has no parent to post and goes as if its parent were left posted.
    net::Contained<int> copied;
    copied = co_await net::contained(
        copy_thread(run, std::move(thread), target_channel_id, MessageStep::LEAVE_POSTED, tags));
    if (copied.failed()) {
        contain_thread_failure(run, copied, "copy", name);
    } else {
        advance_time(engine.state, channel_id, created);
    }
    co_await net::sleep(engine.item_delay());
    co_return copied.failed() ? 0 : std::move(copied).value();
}

net::awaitable<void> copy_continued_thread(CopyRun& run, const ContinueThread& step,
                                           const std::string& target_channel_id) {
    net::Contained<void> outcome;
    outcome = co_await net::contained(continue_thread(run, step.thread, step.from, target_channel_id));
    if (outcome.failed()) contain_thread_failure(run, outcome, "continue", step.thread.name);
}

}  // namespace gravlin
