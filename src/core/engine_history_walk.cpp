// The engine's history walk: the I/O around HistoryWalk (the channel, its threads and its
// messages read from Discord) and the questions of a continued copy that need a read.
#include <algorithm>

#include "src/core/engine_history_internal.hpp"
#include "src/core/thread_markers.hpp"

namespace gravlin {

namespace {

// Moves the private threads out of `threads` into the result.
std::vector<discord::Channel> take_private_threads(std::vector<discord::Channel>& threads) {
    std::vector<discord::Channel> taken;
    const auto is_private = [](const discord::Channel& t) { return t.type == discord::ChannelType::PRIVATE_THREAD; };
    // Threads are copied out before the erase, which shifts the elements that stay; both lists
    // keep the order of the listing.
    for (auto& thread : threads)
        if (is_private(thread)) taken.push_back(thread);
    std::erase_if(threads, is_private);
    return taken;
}

}  // namespace

// Private threads are taken out before the lists are built, so one left out is neither placed nor
// continued, and only the returned plan still carries it for private_threads_left_out to count.
net::awaitable<ChannelThreadPlan> plan_threads(MigrationEngine& engine, std::uint64_t channel_id,
                                               std::optional<std::uint64_t> after) {
    discord::Channel channel;
    channel = co_await engine.discord_reader.get_channel(channel_id);
    DiscordReader::ChannelThreads listed;
    listed = co_await engine.discord_reader.get_threads(channel);
    // A private thread's members chose who reads it; its parent's copy is read by everyone.
    std::vector<discord::Channel> private_left_out;
    if (!engine.copy_private_threads) private_left_out = take_private_threads(listed.threads);
    std::vector<discord::Channel> earlier;
    // Snowflake ids grow with creation time, so comparing ids splits the threads by age. With
    // `after` 500 and threads 700, 500 and 300, `earlier` becomes 300, 500. It has to be filled
    // before the full list is moved into ThreadPlacement below.
    if (after) {
        for (const auto& thread : listed.threads)
            if (thread.id <= *after) earlier.push_back(thread);
        std::sort(earlier.begin(), earlier.end(), [](const auto& a, const auto& b) { return a.id < b.id; });
    }
    co_return ChannelThreadPlan{WalkThreads{ThreadPlacement(std::move(listed.threads), after), std::move(earlier)},
                                std::move(channel.available_tags), listed.private_refused, channel.is_forum(),
                                std::move(private_left_out)};
}

// Counts just the threads this run would have copied. With `after` 500, thread 700 counts, while
// 300 counts only when `resume` has a place to continue it from. Without `after` all of them
// count.
int private_threads_left_out(const ChannelThreadPlan& plan, std::optional<std::uint64_t> after,
                             const HistoryResume* resume) {
    const auto would_copy = [&](const discord::Channel& thread) {
        return !after || thread.id > *after || (resume && resume->continued_from(thread.id));
    };
    return static_cast<int>(std::count_if(plan.private_left_out.begin(), plan.private_left_out.end(), would_copy));
}

net::awaitable<void> walk_history(MigrationEngine& engine, std::uint64_t channel_id,
                                  std::optional<std::uint64_t> after, HistoryWalk& walk,
                                  const StepHandler& carry_out) {
    discord::MessageStream history;
    history = co_await engine.discord_reader.fetch_message_history(channel_id, std::nullopt, walk.start_after(after));
    // Each step is awaited before the next message is read, so steps run in walk order. When the
    // flag falls the loop ends without finish(), and steps not yet begun are dropped.
    while (engine.is_running) {
        std::optional<discord::Message> message;
        message = co_await history.next();
        // No message means the history has ended: finish() then gives the steps still due, which
        // are carried out before the loop breaks.
        std::vector<WalkStep> steps = message ? walk.push(std::move(*message)) : walk.finish();
        for (auto& step : steps) {
            if (!engine.is_running) break;
            co_await carry_out(step);
        }
        if (!message) break;
    }
}

// The stored time is asked first because it needs no request. Failing that, a mapped first message
// proves an earlier run got into the thread; a thread without messages counts as not begun.
net::awaitable<bool> thread_begun(MigrationEngine& engine, const HistoryResume& resume, std::uint64_t thread_id) {
    if (engine.state.last_message_timestamps().contains(std::to_string(thread_id))) co_return true;
    std::optional<discord::Message> first;
    first = co_await engine.discord_reader.get_first_message(thread_id);
    co_return first && resume.mapped(first->id);
}

net::awaitable<bool> placed_thread_done(MigrationEngine& engine, const HistoryResume& resume,
                                        std::uint64_t channel_id, const PlaceThread& place) {
    if (resume.thread_handled(channel_id, place.thread.id)) co_return true;
    // The walk goes in order, so whatever follows this thread proves it was passed: a begun next
    // thread of its group, or else the message it was placed before. With neither, it is not done.
    if (place.next_in_group) {
        bool later = false;
        later = co_await thread_begun(engine, resume, *place.next_in_group);
        if (later) co_return true;
    }
    const discord::Message* next = place.before;
    co_return next && (resume.mapped(next->id) || resume.handled(channel_id, *next));
}

net::awaitable<bool> continued_section_open(MigrationEngine& engine, const HistoryResume& resume,
                                            std::uint64_t thread_id, std::uint64_t from) {
    discord::MessageStream history;
    history = co_await engine.discord_reader.fetch_message_history(thread_id, std::nullopt, from);
    // A kill may have come between a mapping and the thread's time: the newest mapped message
    // from `from` on tells, not the stored time.
    std::optional<std::string> last_post;
    for (;;) {
        std::optional<discord::Message> message;
        message = co_await history.next();
        if (!message) break;
        auto post = engine.state.get_corvane_message_id(SourceId(message->id));
        // Reading ends at the first unmapped message. If 11 and 12 are mapped and 13 is not, the
        // post of 12 decides; if 11 is already unmapped, no section is open.
        if (!post) break;
        last_post = std::move(post);
    }
    co_return last_post && resume.left_open_after(*last_post, THREAD_END);
}

bool stops_the_copy(const std::exception_ptr& failure) {
    return net::is_cancellation(failure) || MigrationEngine::stops_every_channel(failure);
}

// Wider than stops_the_copy: ChannelStopped ends one channel while others may go on. `failure`
// must not be null, since it is rethrown to learn its type.
bool ends_the_channel(const std::exception_ptr& failure) {
    if (stops_the_copy(failure)) return true;
    try {
        std::rethrow_exception(failure);
    } catch (const ChannelStopped&) {
        return true;
    } catch (...) {
    }
    return false;
}

// The stored time only moves forward: with 12:00 stored, 11:00 or 12:00 changes nothing and 12:05
// is written. A thread placed by its creation time therefore can't set the channel back.
void advance_time(MigrationState& state, std::uint64_t channel_id, discord::Timestamp at) {
    const auto stored = state.last_message_time(channel_id);
    if (stored && *stored >= at) return;
    state.update_last_message_timestamp(SourceId(channel_id), discord::format_timestamp(at));
}

}  // namespace gravlin
