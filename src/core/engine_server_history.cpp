// MigrationEngine: several channels' history at once, each channel one job of a bounded task
// group (see engine.hpp).
#include <utility>

#include "net/task_group.hpp"
#include "src/core/engine.hpp"
#include "src/failure.hpp"

namespace gravlin {

net::awaitable<void> MigrationEngine::copy_server_history(std::vector<ServerCopyChannel> channels, std::size_t at_once,
                                                          ServerHistoryReport& report, ServerCopyWatch watch) {
    // The jobs' lambdas hold references into this frame, which awaits run_task_group: it awaits
    // every job it started, except after a cancellation of this copy, when a job only unwinds
    // from its next wait and touches none of them again.
    clear_stop_by_failure();
    net::TaskGroup jobs;
    jobs.count = channels.size();
    jobs.limit = at_once;
    jobs.start = [this, &channels, &report, &watch](std::size_t index) -> net::awaitable<void> {
        const ServerCopyChannel& channel = channels[index];
        if (watch.started) watch.started(index);
        MessagesDone on_messages;
        if (watch.messages_done) on_messages = [&watch, index](int count) { watch.messages_done(index, count); };
        [[maybe_unused]] int handled = 0;
        handled = co_await copy_channel_history(channel.source_channel_id, channel.target_channel_id,
                                                report.channels[channel.outcome].report, on_messages);
    };
    jobs.finished = [&channels, &report, &watch](std::size_t index, const std::exception_ptr& failure) {
        ChannelHistoryOutcome& outcome = report.channels[channels[index].outcome];
        // Stopped with the others: not this channel's failure, and no end of its own.
        const bool stopped = failure && (net::is_cancellation(failure) || stops_every_channel(failure));
        if (failure && !stopped) outcome.report.fail("channel #" + outcome.source_channel, failure_text(failure));
        if (watch.ended) watch.ended(index, !stopped);
    };
    jobs.fatal = [](const std::exception_ptr& failure) { return stops_every_channel(failure); };
    co_await net::run_task_group(std::move(jobs), is_running);
}

}  // namespace gravlin
