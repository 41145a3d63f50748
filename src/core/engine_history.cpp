// The engine's message history: counting what a copy involves, and the copy itself.
#include <algorithm>

#include "net/log.hpp"
#include "src/core/atomic_file.hpp"
#include "src/core/embed_copy.hpp"
#include "src/core/engine.hpp"
#include "src/core/history_resume.hpp"
#include "src/core/sticker_copy.hpp"
#include "src/core/thread_markers.hpp"
#include "src/core/thread_placement.hpp"
#include "src/core/message_kind.hpp"
#include "src/core/source_names.hpp"
#include "src/core/system_group.hpp"
#include "src/corvane_bot/post_text.hpp"
#include "src/corvane_bot/sticker_note.hpp"
#include "src/failure.hpp"
#include "src/loggers.hpp"
#include "src/utf8.hpp"

namespace gravlin {

namespace {

using HistoryStats = MigrationEngine::HistoryStats;

// The source time in UTC: the machine's time zone must never shift what the post shows.
std::string post_time(discord::Timestamp at) { return discord::format_utc_seconds(at); }

bool is_blank(const discord::Message& message) {
    if (message_kind_of(message) != MessageKind::REGULAR || message.poll) return false;
    if (!message.content.empty() || !message.attachments.empty()) return false;
    if (!message.sticker_items.empty() || !copied_embeds(message.embeds).empty()) return false;
    for (const auto& snapshot : message.message_snapshots)
        if (!snapshot.content.empty() || !snapshot.attachments.empty()) return false;
    return true;
}

// The thread a message started. A thread's own first message may name the thread it is in (a
// forum post's does); that is no thread of its own.
std::optional<discord::Channel> started_thread(const discord::Message& message, std::uint64_t channel_id) {
    if (!message.thread || message.thread->id == channel_id) return std::nullopt;
    return message.thread;
}

// The channel's threads as the walk places them, and the tags its forum posts may carry.
// Absent for a thread's own walk: threads hold no threads.
struct ChannelThreadPlan {
    ThreadPlacement placement;
    std::vector<discord::ForumTag> tags;
    bool private_refused = false;
    // A forum or media channel, whose history is its posts: their messages are the channel's.
    bool forum = false;
    // Threads created before the walk's start: one copied then may have got messages since.
    std::vector<discord::Channel> earlier;
};

net::awaitable<ChannelThreadPlan> plan_threads(MigrationEngine& engine, std::uint64_t channel_id,
                                               std::optional<std::uint64_t> after) {
    discord::Channel channel;
    channel = co_await engine.discord_reader.get_channel(channel_id);
    DiscordReader::ChannelThreads listed;
    listed = co_await engine.discord_reader.get_threads(channel);
    std::vector<discord::Channel> earlier;
    if (after) {
        for (const auto& thread : listed.threads)
            if (thread.id <= *after) earlier.push_back(thread);
        std::sort(earlier.begin(), earlier.end(), [](const auto& a, const auto& b) { return a.id < b.id; });
    }
    co_return ChannelThreadPlan{ThreadPlacement(std::move(listed.threads), after), std::move(channel.available_tags),
                                listed.private_refused, channel.is_forum(), std::move(earlier)};
}

// Where a walk that goes on from a stored time starts: just before the first id of that
// millisecond, so the last handled message comes again and is passed over, and nothing created
// later is missed. Absent (the whole history) for a time before the first id.
std::optional<std::uint64_t> walk_start_at(discord::Timestamp at) {
    const std::uint64_t first = discord::first_snowflake_at(at);
    return first > 0 ? std::optional<std::uint64_t>(first - 1) : std::nullopt;
}

// Where the copy of a thread copied in an earlier run goes on: after its stored time. Absent
// when it has none that reads (it was never begun, and is none of a continued copy's business).
std::optional<std::uint64_t> continued_thread_start(const MigrationState& state, std::uint64_t thread_id) {
    const auto at = state.last_message_time(thread_id);
    if (!at) return std::nullopt;
    return walk_start_at(*at).value_or(0);
}

net::awaitable<bool> thread_begun(MigrationEngine& engine, const HistoryResume& resume, std::uint64_t thread_id);

// Whether a continued copy finds `group[i]`, one of the threads placed together before `next`
// (absent: after the last message), finished by the stopped run. Its channel's time past it
// says so; within the same millisecond only what the stopped run did after it can: the next
// thread of the group begun, or `next` handled or posted. The references are the caller's.
net::awaitable<bool> placed_thread_done(MigrationEngine& engine, const HistoryResume& resume, std::uint64_t channel_id,
                                        const std::vector<discord::Channel>& group, std::size_t i,
                                        const discord::Message* next) {
    if (resume.thread_handled(channel_id, group[i].id)) co_return true;
    if (i + 1 < group.size()) {
        bool later = false;
        later = co_await thread_begun(engine, resume, group[i + 1].id);
        if (later) co_return true;
    }
    co_return next && (resume.mapped(next->id) || resume.handled(channel_id, *next));
}

// Counts the threads placed together before `next` (see placed_thread_done) that a copy
// still has to make. The references are the caller's.
net::awaitable<void> analyze_placed(MigrationEngine& engine, std::uint64_t channel_id,
                                    const std::vector<discord::Channel>& group, const discord::Message* next,
                                    HistoryStats& stats, const HistoryResume* resume);

net::awaitable<void> analyze_channel(MigrationEngine& engine, std::uint64_t channel_id,
                                     std::optional<std::uint64_t> after, HistoryStats& stats,
                                     const MigrationEngine::CountProgress& progress_callback,
                                     const HistoryResume* resume, bool list_threads);

// A thread or forum post counts as one, with all its messages. References as analyze_channel's.
net::awaitable<void> analyze_thread(MigrationEngine& engine, std::uint64_t thread_id, HistoryStats& stats,
                                    const HistoryResume* resume) {
    ++stats.threads;
    HistoryStats thread;
    const MigrationEngine::CountProgress no_reports;
    co_await analyze_channel(engine, thread_id, std::nullopt, thread, no_reports, resume, false);
    stats.messages += thread.messages;
    stats.threads += thread.threads;
    stats.attachments += thread.attachments;
    stats.blank += thread.blank;
}

net::awaitable<void> analyze_placed(MigrationEngine& engine, std::uint64_t channel_id,
                                    const std::vector<discord::Channel>& group, const discord::Message* next,
                                    HistoryStats& stats, const HistoryResume* resume) {
    for (std::size_t i = 0; i < group.size() && engine.is_running; ++i) {
        bool done = false;
        if (resume) done = co_await placed_thread_done(engine, *resume, channel_id, group, i, next);
        if (!done) co_await analyze_thread(engine, group[i].id, stats, resume);
    }
}

// A history walk that can look one message ahead. The stream is the caller's, alive as long
// as this.
class HistoryLookahead {
public:
    explicit HistoryLookahead(discord::MessageStream& stream) : stream_(stream) {}

    [[nodiscard]] net::awaitable<std::optional<discord::Message>> next() {
        std::optional<discord::Message> out;
        if (peeked_) {
            peeked_ = false;
            out = std::move(ahead_);
            ahead_.reset();
            co_return out;
        }
        out = co_await stream_.next();
        co_return out;
    }
    // The message next() gives next, or null at the end; valid until then.
    [[nodiscard]] net::awaitable<const discord::Message*> peek() {
        if (!peeked_) {
            ahead_ = co_await stream_.next();
            peeked_ = true;
        }
        co_return ahead_ ? &*ahead_ : nullptr;
    }

private:
    discord::MessageStream& stream_;
    std::optional<discord::Message> ahead_;
    bool peeked_ = false;
};

// Whether the stopped run was inside the continued section of the thread: the post of its last
// recorded message (from `from` on; a kill may have come between a mapping and the thread's
// time) is the target's newest recorded post, with no end marker after it. The resume is the
// caller's, alive across the call.
net::awaitable<bool> continued_section_open(MigrationEngine& engine, const HistoryResume& resume,
                                            std::uint64_t thread_id, std::uint64_t from) {
    discord::MessageStream history;
    history = co_await engine.discord_reader.fetch_message_history(thread_id, std::nullopt, from);
    std::optional<std::string> last_post;
    for (;;) {
        std::optional<discord::Message> message;
        message = co_await history.next();
        if (!message) break;
        auto post = engine.state.get_corvane_message_id(SourceId(message->id));
        if (!post) break;
        last_post = std::move(post);
    }
    co_return last_post && resume.left_open_after(*last_post, THREAD_END);
}

// The references are the caller's, who awaits this to its end.
// With `resume`, only what a continued copy still posts is counted.
net::awaitable<void> analyze_channel(MigrationEngine& engine, std::uint64_t channel_id,
                                     std::optional<std::uint64_t> after, HistoryStats& stats,
                                     const MigrationEngine::CountProgress& progress_callback,
                                     const HistoryResume* resume, bool list_threads) {
    std::optional<ChannelThreadPlan> threads;
    if (list_threads) threads = co_await plan_threads(engine, channel_id, after);
    discord::MessageStream history;
    history = co_await engine.discord_reader.fetch_message_history(channel_id, std::nullopt, after);
    // One message ahead, as the continued copy reads (copy_channel).
    // A continued copy judges a message by the one after it, as the copy does.
    HistoryLookahead reader(history);
    while (engine.is_running) {
        std::optional<discord::Message> message;
        message = co_await reader.next();
        if (!message) break;
        const discord::Message* upcoming = nullptr;
        if (resume) upcoming = co_await reader.peek();
        std::optional<discord::Channel> started = started_thread(*message, channel_id);
        if (threads) {
            const std::vector<discord::Channel> group = threads->placement.before(*message);
            co_await analyze_placed(engine, channel_id, group, &*message, stats, resume);
            started = threads->placement.started_by(*message);
        }
        if (resume && resume->handled(channel_id, *message, upcoming)) continue;
        const bool posted = message_kind_of(*message) != MessageKind::NOT_POSTED || started.has_value();
        if (posted && (!resume || !resume->mapped(message->id))) {
            ++stats.messages;
            stats.attachments += static_cast<int>(message->attachments.size());
            if (is_blank(*message)) ++stats.blank;
        }
        if (started) co_await analyze_thread(engine, started->id, stats, resume);
        // Thread counts are added first, so a thread that jumps over a multiple of ten skips it.
        if (progress_callback && stats.messages % 10 == 0) co_await progress_callback(stats.messages);
    }
    if (threads && engine.is_running) {
        const std::vector<discord::Channel> group = threads->placement.rest();
        co_await analyze_placed(engine, channel_id, group, nullptr, stats, resume);
    }
    if (threads && resume) {
        for (const auto& thread : threads->earlier) {
            if (!engine.is_running) break;
            const auto from = continued_thread_start(engine.state, thread.id);
            if (!from) continue;
            HistoryStats added;
            const MigrationEngine::CountProgress no_reports;
            co_await analyze_channel(engine, thread.id, from, added, no_reports, resume, false);
            bool open = false;
            if (added.messages == 0) open = co_await continued_section_open(engine, *resume, thread.id, *from);
            if (added.messages == 0 && !open) continue;
            ++stats.threads;
            stats.messages += added.messages;
            stats.attachments += added.attachments;
            stats.blank += added.blank;
        }
    }
}

// What a message is posted as, once its own and its forwarded snapshot's parts are gathered.
struct Outgoing {
    std::string content;
    bool forwarded = false;
    std::vector<discord::Attachment> attachments;
};

// `context` knows the message's mentioned users (set_mentioned_users).
Outgoing outgoing(const discord::Message& message, const TextContext& context) {
    Outgoing out{message.content, message.flags.forwarded(), message.attachments};
    if (out.forwarded && !message.message_snapshots.empty()) {
        const auto& snapshot = message.message_snapshots.front();
        if (out.content.empty()) out.content = snapshot.content;
        out.attachments.insert(out.attachments.end(), snapshot.attachments.begin(), snapshot.attachments.end());
    }
    out.content = rewrite_mentions(out.content, context);
    if (message.poll) {
        if (!out.content.empty()) out.content += "\n";
        out.content += rewrite_mentions(poll_text(*message.poll), context);
    }
    return out;
}

// `content`: what the post shows of the message (outgoing()'s content).
void log_forwarded(const discord::Message& message, const std::string& content) {
    if (!message.flags.forwarded()) return;
    loggers::engine().debug("Detected forwarded message: ID={}, Flags={}", message.id, message.flags.value);
    if (message.message_snapshots.empty()) return;
    loggers::engine().debug("Found forwarded snapshot content: {}... and {} attachments", utf8_prefix(content, 50),
                   message.message_snapshots.front().attachments.size());
}

// Each attachment whole in memory; a failed download is logged and left out of the post.
// `reader` is the engine's, alive as long as the engine.
net::awaitable<std::vector<corvane::AttachmentRecord>> download_all(DiscordReader& reader,
                                                                    std::vector<discord::Attachment> attachments) {
    std::vector<corvane::AttachmentRecord> files;
    for (auto& attachment : attachments) {
        net::Contained<std::string> data;
        data = co_await net::contained(reader.download_attachment(attachment));
        if (data.failed()) {
            loggers::engine().error("Failed to download attachment {}: {}", attachment.filename,
                                    failure_text(data.failure()));
            continue;
        }
        files.push_back({std::move(data).value(), attachment.filename});
    }
    co_return files;
}

// Stickers without an image are notes in the text from the start; the others are notes only
// when their download fails, which a continued copy must allow for (PostParts).
void add_sticker_notes(const discord::Message& message, PostParts& parts) {
    for (const auto& sticker : message.sticker_items) {
        if (sticker_file_name(sticker)) parts.notes_if_download_fails.push_back(sticker_note(sticker.name));
        else append_line(parts.content, sticker_note(sticker.name));
    }
}

// Each sticker image as a file of the post; a failed download is logged and becomes the
// sticker's note. `reader` is the engine's, `message` the caller's, both alive across the call.
net::awaitable<void> attach_stickers(DiscordReader& reader, const discord::Message& message, MessagePost& post) {
    for (const auto& sticker : message.sticker_items) {
        const auto name = sticker_file_name(sticker);
        if (!name) continue;
        net::Contained<std::string> data;
        data = co_await net::contained(reader.download_sticker(sticker));
        if (data.failed()) {
            loggers::engine().error("Failed to download sticker {}: {}", sticker.name, failure_text(data.failure()));
            append_line(post.parts.content, sticker_note(sticker.name));
            continue;
        }
        post.files.push_back({std::move(data).value(), *name});
    }
}

// Only a reply points at the message it answers; a forward's reference names what it copied.
std::optional<std::string> reply_target(const MigrationState& state, const discord::Message& message) {
    if (!is_reply(message)) return std::nullopt;
    return state.get_corvane_message_id(SourceId(*message.reference->message_id));
}

// How the copy report names a message: its id and author, which the operator finds in Discord.
std::string report_item(const discord::Message& message) {
    return "message " + std::to_string(message.id) + " (" + message.author.display_name() + ")";
}

// One history copy under way: the engine, the report it fills (one per channel when several
// run at once), what a continued copy knows, and whom to tell of each message carried out.
struct CopyRun {
    MigrationEngine& engine;
    CopyReport& report;
    HistoryResume* resume = nullptr;
    MigrationEngine::MessagesDone on_messages;
};

// A failure no single message or thread can contain: the copy must stop at once.
bool stops_the_copy(const std::exception_ptr& failure) {
    return net::is_cancellation(failure) || MigrationEngine::stops_every_channel(failure);
}

net::awaitable<int> copy_channel(CopyRun& run, std::uint64_t channel_id, std::string target_channel_id,
                                 std::optional<std::uint64_t> after,
                                 const MigrationEngine::CountProgress& progress_callback, bool list_threads);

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

// Whether a thread's copy got under way in an earlier run: then its opening marker exists.
net::awaitable<bool> thread_begun(MigrationEngine& engine, const HistoryResume& resume, std::uint64_t thread_id) {
    if (engine.state.last_message_timestamps().contains(std::to_string(thread_id))) co_return true;
    std::optional<discord::Message> first;
    first = co_await engine.discord_reader.get_first_message(thread_id);
    co_return first && resume.mapped(first->id);
}

// A thread between its two markers, under a parent message decided as `parent`; a thread
// placed by its time has no parent to post and goes as if its parent were left posted. Any
// failure passes; returns how many of its messages were handled. `target_channel_id` is the
// caller's, alive across the whole call.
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
    const MigrationEngine::CountProgress no_reports;
    copied = co_await copy_channel(run, thread.id, target_channel_id, std::nullopt, no_reports, false);
    const MarkerStep closing_step = resume ? resume->closing_marker(THREAD_END) : MarkerStep::POST;
    co_await post_marker(run, target_channel_id, THREAD_END, closing_step,
                         "closing marker of thread '" + thread.name + "'");
    co_return copied;
}

// A thread no message of the walk started, at its creation time, unless a stopped run
// finished it (`done`); then that time is recorded as the channel's. A failure is contained to
// the thread. Returns how many of its messages were handled. `target_channel_id` and `tags`
// are the caller's, alive across the whole call.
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
    int copied = 0;
    std::exception_ptr failure;
    try {
        copied = co_await copy_thread(run, std::move(thread), target_channel_id, MessageStep::LEAVE_POSTED, tags);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        if (stops_the_copy(failure)) std::rethrow_exception(failure);
        loggers::engine().error("Failed to copy thread '{}': {}", name, failure_text(failure));
        run.report.fail("thread '" + name + "'", failure_text(failure));
    } else {
        engine.state.update_last_message_timestamp(SourceId(channel_id), discord::format_timestamp(created));
    }
    co_await net::sleep(engine.item_delay());
    co_return copied;
}

// The threads placed together before `next` (absent: after the last message), each reported
// to `on_thread` with how many of its messages were handled. Returns their sum. The references
// are the caller's, alive across the whole call.
net::awaitable<int> copy_placed(CopyRun& run, const ChannelThreadPlan& plan, std::vector<discord::Channel> group,
                                const discord::Message* next, std::uint64_t channel_id,
                                const std::string& target_channel_id, const MigrationEngine::CountProgress& on_thread) {
    MigrationEngine& engine = run.engine;
    HistoryResume* resume = run.resume;
    int total = 0;
    for (std::size_t i = 0; i < group.size() && engine.is_running; ++i) {
        bool done = false;
        if (resume) done = co_await placed_thread_done(engine, *resume, channel_id, group, i, next);
        int copied = 0;
        copied = co_await copy_placed_thread(run, std::move(group[i]), channel_id, target_channel_id, plan.tags, done);
        total += copied;
        if (on_thread && copied > 0) co_await on_thread(copied);
    }
    co_return total;
}

// One thread copied in an earlier run, from `from`: its messages since, between a "(continued)"
// marker and the end marker, when it got any or the stopped run left its section open. A
// marker the stopped run left is adopted. Any failure passes. The references are the caller's,
// alive across the whole call.
net::awaitable<void> continue_thread(CopyRun& run, const discord::Channel& thread, std::uint64_t from,
                                     const std::string& target_channel_id) {
    MigrationEngine& engine = run.engine;
    HistoryStats left;
    const MigrationEngine::CountProgress no_reports;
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

// The threads `plan` found copied in an earlier run, each continued after the channel's own new
// messages (continue_thread); a failure is contained to its thread. `plan` and
// `target_channel_id` are the caller's, alive across the whole call.
net::awaitable<void> copy_continued_threads(CopyRun& run, const ChannelThreadPlan& plan,
                                           const std::string& target_channel_id) {
    for (const auto& thread : plan.earlier) {
        if (!run.engine.is_running) break;
        const auto from = continued_thread_start(run.engine.state, thread.id);
        if (!from) continue;
        net::Contained<void> outcome;
        outcome = co_await net::contained(continue_thread(run, thread, *from, target_channel_id));
        if (!outcome.failed()) continue;
        if (stops_the_copy(outcome.failure())) outcome.rethrow_if_failed();
        loggers::engine().error("Failed to continue thread '{}': {}", thread.name, failure_text(outcome.failure()));
        run.report.fail("thread '" + thread.name + "'", failure_text(outcome.failure()));
    }
}

// Carries out one message's step, then copies the thread started from it, then records its
// time. Any failure passes: the caller contains it to this message. `message` and
// `target_channel_id` are the caller's, alive across the whole call.
net::awaitable<void> copy_message(CopyRun& run, const discord::Message& message, std::uint64_t channel_id,
                                  const std::string& target_channel_id, MessagePost post, HistoryResume::Step step,
                                  std::optional<discord::Channel> started) {
    MigrationEngine& engine = run.engine;
    if (step.kind == MessageStep::LEAVE_POSTED) {
        ++run.report.skipped;
    } else {
        std::optional<std::string> posted;
        Written<std::string> sent;
        const bool adopted = step.kind == MessageStep::ADOPT;
        if (adopted) {
            posted = std::move(step.adopted);
            loggers::engine().info("Message {} was posted before the copy stopped; keeping post {}", message.id, *posted);
        } else {
            post.reply_to_id = reply_target(engine.state, message);
            sent = co_await engine.corvane_writer.send_message(target_channel_id, std::move(post));
            engine.print_outcome(sent, "Failed to copy message: ");
            if (sent) posted = sent.value();
            if (run.resume) run.resume->posted();
        }
        // Saved before anything else is awaited: the post exists, and a later reply must find it.
        if (posted) {
            // An empty id: the post was made but its id did not read; the message's stored time
            // still tells a later run that it was handled.
            if (!posted->empty()) engine.state.set_message_mapping(SourceId(message.id), TargetId(std::move(*posted)));
            ++(adopted ? run.report.skipped : run.report.created);
        } else {
            run.report.fail(report_item(message), sent.reason());
        }
    }

    if (started) {
        loggers::engine().info("Detected thread '{}' on message {}", started->name, message.id);
        // Thread messages do not add to the parent's count.
        [[maybe_unused]] int copied = 0;
        copied = co_await copy_thread(run, std::move(*started), target_channel_id, step.kind, {});
    }
    engine.state.update_last_message_timestamp(SourceId(channel_id), discord::format_timestamp(message.created_at));
}

net::awaitable<int> copy_channel(CopyRun& run, std::uint64_t channel_id, std::string target_channel_id,
                                 std::optional<std::uint64_t> after,
                                 const MigrationEngine::CountProgress& progress_callback, bool list_threads) {
    MigrationEngine& engine = run.engine;
    HistoryResume* resume = run.resume;
    std::optional<ChannelThreadPlan> threads;
    if (list_threads) {
        threads = co_await plan_threads(engine, channel_id, after);
        if (threads->private_refused) {
            loggers::engine().warning("Skipped the archived private threads of channel {}: the bot may not list them",
                                      channel_id);
            ++run.report.skipped;
        }
    }
    discord::MessageStream history;
    history = co_await engine.discord_reader.fetch_message_history(channel_id, std::nullopt, after);
    int count = 0;
    // One message read ahead when asked for: a continued copy judges a message by the one after
    // it, and a run of system messages looks at the next one before taking it in.
    HistoryLookahead reader(history);
    while (engine.is_running) {
        std::optional<discord::Message> message;
        message = co_await reader.next();
        if (!message) break;
        const discord::Message* upcoming = nullptr;
        if (resume) upcoming = co_await reader.peek();
        std::optional<discord::Channel> started = started_thread(*message, channel_id);
        if (threads) {
            // Thread messages do not add to the channel's count.
            const MigrationEngine::CountProgress no_reports;
            [[maybe_unused]] int copied = 0;
            copied = co_await copy_placed(run, *threads, threads->placement.before(*message), &*message, channel_id,
                                          target_channel_id, no_reports);
            started = threads->placement.started_by(*message);
        }
        // Finished in an earlier run, thread and all: nothing to post, nothing to wait for.
        if (resume && resume->handled(channel_id, *message, upcoming)) {
            ++run.report.skipped;
            continue;
        }
        const MessageKind kind = message_kind_of(*message);
        // Stood for by the thread's markers and its parent message: nothing to post.
        if (kind == MessageKind::NOT_POSTED && !started) {
            engine.state.update_last_message_timestamp(SourceId(channel_id),
                                                       discord::format_timestamp(message->created_at));
            continue;
        }
        // System messages one after the other share one post, each mapping to it.
        SystemGroup group;
        PostParts parts;
        Outgoing out;
        if (kind == MessageKind::REGULAR) {
            set_mentioned_users(engine.text_context, *message);
            out = outgoing(*message, engine.text_context);
            // What an unrecorded post of the interrupted run is recognised by.
            parts = PostParts{message->author.display_name(), std::move(out.content), post_time(message->created_at),
                              out.forwarded};
            add_sticker_notes(*message, parts);
        } else {
            group.lines = system_line(*message, post_time(message->created_at));
            // A message posted before keeps the post it had, alone or not.
            const bool gathers = !started && (!resume || !resume->mapped(message->id));
            while (gathers && engine.is_running) {
                const discord::Message* next = nullptr;
                next = co_await reader.peek();
                if (!next) break;
                // A continued copy joins only messages not handled before: one already posted
                // keeps its own place. Nor does a message that a thread goes before or after.
                const bool fresh = !resume || (!resume->handled(channel_id, *next) && !resume->mapped(next->id));
                const bool thread_between = threads && threads->placement.waits_until(*next);
                if (!fresh || thread_between || !group.take(*next, post_time(next->created_at))) break;
                [[maybe_unused]] std::optional<discord::Message> taken;
                taken = co_await reader.next();
            }
            parts = PostParts{message->author.display_name(), group.lines, post_time(message->created_at)};
            parts.notice = true;
        }
        HistoryResume::Step step;
        // Gathering read on: the message after this post is the one that tells.
        if (resume) upcoming = co_await reader.peek();
        if (resume) step = resume->decide(channel_id, *message, parts, upcoming);
        if (step.kind == MessageStep::PASS_OVER) {
            ++run.report.skipped;
            continue;
        }
        log_forwarded(*message, parts.content);

        // Left posted without a thread to finish: nothing is sent, so there is nothing to pace.
        const bool sends = step.kind != MessageStep::LEAVE_POSTED || started.has_value();
        MessagePost post{std::move(parts), message->author.display_avatar.url, {}, std::nullopt};
        if (kind == MessageKind::REGULAR) post.embeds = copied_embeds(message->embeds);
        if (step.kind != MessageStep::LEAVE_POSTED) {
            post.files = co_await download_all(engine.discord_reader, std::move(out.attachments));
            if (kind == MessageKind::REGULAR) co_await attach_stickers(engine.discord_reader, *message, post);
        }

        // What the scan counted as still to copy: posted or adopted now, whether it works or not.
        const bool carried_out = step.kind == MessageStep::POST || step.kind == MessageStep::ADOPT;
        const int messages = 1 + static_cast<int>(group.members.size());
        std::exception_ptr failure;
        try {
            co_await copy_message(run, *message, channel_id, target_channel_id, std::move(post), std::move(step),
                                  std::move(started));
            group.share_post(engine.state, run.report, message->id, channel_id);
            count += messages;
            if (progress_callback) co_await progress_callback(count);
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) {
            if (stops_the_copy(failure)) std::rethrow_exception(failure);
            loggers::engine().error("Failed to process message {}: {}", message->id, failure_text(failure));
            run.report.fail(report_item(*message), failure_text(failure));
            loggers::engine().error("Trace of the failure:{}", failure_trace(failure));
        }
        if (carried_out && run.on_messages) run.on_messages(messages);
        if (sends) co_await net::sleep(engine.item_delay());
    }
    if (threads) {
        const MigrationEngine::CountProgress on_post = [&count, &progress_callback](int copied) -> net::awaitable<void> {
            count += copied;
            if (progress_callback) co_await progress_callback(count);
        };
        // A forum's history is its posts; elsewhere thread messages do not add to the count.
        const MigrationEngine::CountProgress no_reports;
        const MigrationEngine::CountProgress& on_thread = threads->forum ? on_post : no_reports;
        [[maybe_unused]] int copied = 0;
        copied = co_await copy_placed(run, *threads, threads->placement.rest(), nullptr, channel_id,
                                      target_channel_id, on_thread);
        // Only a continued copy knows what was copied before.
        if (resume) co_await copy_continued_threads(run, *threads, target_channel_id);
    }
    co_return count;
}

}  // namespace

net::awaitable<MigrationEngine::HistoryStats> MigrationEngine::analyze_migration(
    std::uint64_t source_channel_id, std::optional<std::uint64_t> after_message_id, CountProgress progress_callback) {
    HistoryStats stats;
    co_await analyze_channel(*this, source_channel_id, after_message_id, stats, progress_callback, nullptr, true);
    co_return stats;
}

namespace {

// Runs one channel's copy, then folds the copy's journaled mappings into state.json, whatever
// happened. `run` is the caller's, alive across the call.
net::awaitable<int> run_copy(CopyRun& run, std::uint64_t source_channel_id, std::string target_channel_id,
                             std::optional<std::uint64_t> after, const MigrationEngine::CountProgress& progress_callback) {
    int count = 0;
    std::exception_ptr failure;
    try {
        count = co_await copy_channel(run, source_channel_id, std::move(target_channel_id), after, progress_callback,
                                      true);
    } catch (...) {
        failure = std::current_exception();
    }
    // Nothing is lost when this fails: the journal keeps them and the next start folds them in.
    try {
        run.engine.state.save();
    } catch (const std::exception& e) {
        loggers::engine().warning("{}", e.what());
    }
    if (failure) std::rethrow_exception(failure);
    co_return count;
}

// A copy of one channel, as entry 5 makes it: the names read first, the report the engine's.
net::awaitable<int> run_single_copy(MigrationEngine& engine, std::uint64_t source_channel_id,
                                    std::string target_channel_id, std::optional<std::uint64_t> after,
                                    const MigrationEngine::CountProgress& progress_callback, HistoryResume* resume) {
    engine.last_report = {};
    co_await engine.read_history_names();
    CopyRun run{engine, engine.last_report, resume, {}};
    co_return co_await run_copy(run, source_channel_id, std::move(target_channel_id), after, progress_callback);
}

// What a continued copy learns from the target channel: its newest posts, and who posts for
// the tool there.
struct TargetPosts {
    nlohmann::ordered_json recent;
    ToolAuthors tool;
};

net::awaitable<TargetPosts> read_target_posts(MigrationEngine& engine, std::string target_channel_id) {
    TargetPosts target;
    target.recent = co_await engine.corvane_writer.recent_posts(target_channel_id);
    target.tool = co_await engine.corvane_writer.tool_authors(target_channel_id);
    co_return target;
}

// Where a whole-server copy of the channel starts: after the last message whose handling
// finished, or at the oldest message when no copy began.
net::awaitable<std::optional<std::uint64_t>> server_copy_start(MigrationEngine& engine, std::uint64_t channel_id) {
    std::optional<discord::Message> oldest;
    oldest = co_await engine.discord_reader.get_first_message(channel_id);
    if (!oldest) co_return std::nullopt;
    const auto point = engine.continue_point(channel_id, *oldest);
    co_return point ? point->after_message_id : std::nullopt;
}

}  // namespace

net::awaitable<int> MigrationEngine::migrate_messages(std::uint64_t source_channel_id, std::string target_channel_id,
                                                      std::optional<std::uint64_t> after_message_id,
                                                      CountProgress progress_callback) {
    co_return co_await run_single_copy(*this, source_channel_id, std::move(target_channel_id), after_message_id,
                                       progress_callback, nullptr);
}

std::optional<MigrationEngine::ContinuePoint> MigrationEngine::continue_point(
    std::uint64_t source_channel_id, const discord::Message& oldest_message) const {
    if (state.last_message_timestamps().contains(std::to_string(source_channel_id))) {
        const auto at = state.last_message_time(source_channel_id);
        // A time that does not read (another build's layout, a hand edit) tells nothing of what
        // was done: a continue from it would count nothing as done and mark every copied
        // thread's end again.
        if (!at) return std::nullopt;
        return ContinuePoint{walk_start_at(*at), *at};
    }
    if (state.get_corvane_message_id(SourceId(oldest_message.id))) return ContinuePoint{std::nullopt, oldest_message.created_at};
    return std::nullopt;
}

net::awaitable<MigrationEngine::HistoryStats> MigrationEngine::analyze_continuation(std::uint64_t source_channel_id,
                                                                                     ContinuePoint from,
                                                                                     CountProgress progress_callback) {
    const HistoryResume resume(state, nlohmann::ordered_json::array(), ToolAuthors{});
    HistoryStats stats;
    co_await analyze_channel(*this, source_channel_id, from.after_message_id, stats, progress_callback, &resume, true);
    co_return stats;
}

net::awaitable<int> MigrationEngine::continue_messages(std::uint64_t source_channel_id, std::string target_channel_id,
                                                       ContinuePoint from, CountProgress progress_callback) {
    // Before the listing: when it fails, the report must not be the previous copy's.
    last_report = {};
    TargetPosts target;
    target = co_await read_target_posts(*this, target_channel_id);
    HistoryResume resume(state, target.recent, target.tool);
    loggers::engine().info("Continuing the copy of channel {}: {} recent post(s) of the target may be the stopped run's",
                  source_channel_id, resume.candidates_left());
    co_return co_await run_single_copy(*this, source_channel_id, std::move(target_channel_id), from.after_message_id,
                                       progress_callback, &resume);
}

bool MigrationEngine::stops_every_channel(const std::exception_ptr& failure) {
    if (!failure) return false;
    if (token_refused(failure)) return true;
    try {
        std::rethrow_exception(failure);
    } catch (const SaveError&) {
        return true;
    } catch (...) {
    }
    return false;
}

net::awaitable<void> MigrationEngine::read_history_names() {
    TextContext names;
    names = co_await read_text_context(discord_reader, state);
    text_context = std::move(names);
}

net::awaitable<MigrationEngine::HistoryStats> MigrationEngine::analyze_channel_history(std::uint64_t source_channel_id,
                                                                                       std::string target_channel_id,
                                                                                       CountProgress progress_callback) {
    std::optional<std::uint64_t> after;
    after = co_await server_copy_start(*this, source_channel_id);
    // The target's newest posts tell whether a thread's continued section was left open.
    TargetPosts target;
    target = co_await read_target_posts(*this, std::move(target_channel_id));
    const HistoryResume resume(state, target.recent, target.tool);
    HistoryStats stats;
    co_await analyze_channel(*this, source_channel_id, after, stats, progress_callback, &resume, true);
    co_return stats;
}

net::awaitable<int> MigrationEngine::copy_channel_history(std::uint64_t source_channel_id,
                                                          std::string target_channel_id, CopyReport& report,
                                                          MessagesDone on_messages) {
    std::optional<std::uint64_t> after;
    after = co_await server_copy_start(*this, source_channel_id);
    TargetPosts target;
    target = co_await read_target_posts(*this, target_channel_id);
    // Always as a continued copy: a run killed before its first record left posts to adopt.
    HistoryResume resume(state, target.recent, target.tool);
    CopyRun run{*this, report, &resume, std::move(on_messages)};
    const CountProgress no_reports;
    co_return co_await run_copy(run, source_channel_id, std::move(target_channel_id), after, no_reports);
}

}  // namespace gravlin
