// The engine's message history: counting what a copy involves, and the copy itself.
#include "net/log.hpp"
#include "src/core/engine.hpp"
#include "src/core/history_resume.hpp"
#include "src/corvane_bot/post_text.hpp"
#include "src/failure.hpp"
#include "src/loggers.hpp"
#include "src/utf8.hpp"

namespace gravlin {

namespace {

using HistoryStats = MigrationEngine::HistoryStats;

constexpr const char* THREAD_START = "> <<< THREAD: **";
constexpr const char* THREAD_END = "> <<< END OF THREAD >>>";

// The source time in UTC: the machine's time zone must never shift what the post shows.
std::string post_time(discord::Timestamp at) { return discord::format_utc_seconds(at); }

bool is_blank(const discord::Message& message) {
    if (!message.content.empty() || !message.attachments.empty()) return false;
    for (const auto& snapshot : message.message_snapshots)
        if (!snapshot.content.empty() || !snapshot.attachments.empty()) return false;
    return true;
}

// The references are the caller's, who awaits this to its end.
// With `resume`, only what a continued copy still posts is counted.
net::awaitable<void> analyze_channel(MigrationEngine& engine, std::uint64_t channel_id,
                                     std::optional<std::uint64_t> after, HistoryStats& stats,
                                     const MigrationEngine::CountProgress& progress_callback,
                                     const HistoryResume* resume) {
    discord::MessageStream history;
    history = co_await engine.discord_reader.fetch_message_history(channel_id, std::nullopt, after);
    // One message ahead, as the continued copy reads (copy_channel).
    std::optional<discord::Message> upcoming;
    if (resume) upcoming = co_await history.next();
    while (engine.is_running) {
        std::optional<discord::Message> message;
        if (resume) {
            message = std::move(upcoming);
            upcoming.reset();
            if (message) upcoming = co_await history.next();
        } else {
            message = co_await history.next();
        }
        if (!message) break;
        if (resume && resume->handled(channel_id, *message, upcoming ? &*upcoming : nullptr)) continue;
        if (!resume || !resume->mapped(message->id)) {
            ++stats.messages;
            stats.attachments += static_cast<int>(message->attachments.size());
            if (is_blank(*message)) ++stats.blank;
        }
        if (message->thread) {
            ++stats.threads;
            HistoryStats thread;
            const MigrationEngine::CountProgress no_reports;
            co_await analyze_channel(engine, message->thread->id, std::nullopt, thread, no_reports, resume);
            stats.messages += thread.messages;
            stats.threads += thread.threads;
            stats.attachments += thread.attachments;
            stats.blank += thread.blank;
        }
        // Thread counts are added first, so a thread that jumps over a multiple of ten skips it.
        if (progress_callback && stats.messages % 10 == 0) co_await progress_callback(stats.messages);
    }
}

// What a message is posted as, once its own and its forwarded snapshot's parts are gathered.
struct Outgoing {
    std::string content;
    bool forwarded = false;
    std::vector<discord::Attachment> attachments;
};

Outgoing outgoing(const discord::Message& message) {
    Outgoing out{message.content, message.flags.forwarded(), message.attachments};
    if (!out.forwarded || message.message_snapshots.empty()) return out;
    const auto& snapshot = message.message_snapshots.front();
    if (out.content.empty()) out.content = snapshot.content;
    out.attachments.insert(out.attachments.end(), snapshot.attachments.begin(), snapshot.attachments.end());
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
        std::string data;
        std::exception_ptr failure;
        try {
            data = co_await reader.download_attachment(attachment);
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) {
            if (net::is_cancellation(failure)) std::rethrow_exception(failure);
            loggers::engine().error("Failed to download attachment {}: {}", attachment.filename, failure_text(failure));
            continue;
        }
        files.push_back({std::move(data), attachment.filename});
    }
    co_return files;
}

// Only a reply points at the message it answers; a forward's reference names what it copied.
std::optional<std::string> reply_target(const MigrationState& state, const discord::Message& message) {
    const auto& ref = message.reference;
    if (!ref || ref->type != discord::MessageReferenceType::DEFAULT || !ref->message_id) return std::nullopt;
    return state.get_corvane_message_id(SourceId(*ref->message_id));
}

// How the copy report names a message: its id and author, which the operator finds in Discord.
std::string report_item(const discord::Message& message) {
    return "message " + std::to_string(message.id) + " (" + message.author.display_name() + ")";
}

net::awaitable<int> copy_channel(MigrationEngine& engine, std::uint64_t channel_id, std::string target_channel_id,
                                 std::optional<std::uint64_t> after,
                                 const MigrationEngine::CountProgress& progress_callback, HistoryResume* resume);

// A marker post, unless it exists already (`step`). The writer prints a failure; the report
// names it as `item`, since a reader of the target misses where the thread starts or ends.
net::awaitable<void> post_marker(MigrationEngine& engine, const std::string& target_channel_id, std::string text,
                                 MarkerStep step, HistoryResume* resume, std::string item) {
    if (step != MarkerStep::POST) co_return;
    std::optional<std::string> marker;
    marker = co_await engine.corvane_writer.send_marker(target_channel_id, std::move(text));
    if (!marker) engine.last_report.fail(std::move(item), engine.corvane_writer.last_failure());
    if (resume) resume->posted();
}

// Whether a thread's copy got under way in an earlier run: then its opening marker exists.
net::awaitable<bool> thread_begun(MigrationEngine& engine, const HistoryResume& resume, std::uint64_t thread_id) {
    if (engine.state.last_message_timestamps().contains(std::to_string(thread_id))) co_return true;
    std::optional<discord::Message> first;
    first = co_await engine.discord_reader.get_first_message(thread_id);
    co_return first && resume.mapped(first->id);
}

// Carries out one message's step, then copies the thread started from it, then records its
// time. Any failure passes: the caller contains it to this message. `message` and
// `target_channel_id` are the caller's, alive across the whole call.
net::awaitable<void> copy_message(MigrationEngine& engine, const discord::Message& message, std::uint64_t channel_id,
                                  const std::string& target_channel_id, MessagePost post, HistoryResume::Step step,
                                  HistoryResume* resume) {
    if (step.kind == MessageStep::LEAVE_POSTED) {
        ++engine.last_report.skipped;
    } else {
        std::optional<std::string> posted;
        const bool adopted = step.kind == MessageStep::ADOPT;
        if (adopted) {
            posted = std::move(step.adopted);
            loggers::engine().info("Message {} was posted before the copy stopped; keeping post {}", message.id, *posted);
        } else {
            post.reply_to_id = reply_target(engine.state, message);
            posted = co_await engine.corvane_writer.send_message(target_channel_id, std::move(post));
            if (resume) resume->posted();
        }
        // Saved before anything else is awaited: the post exists, and a later reply must find it.
        if (posted) {
            // An empty id: the post was made but its id did not read; the message's stored time
            // still tells a later run that it was handled.
            if (!posted->empty()) engine.state.set_message_mapping(SourceId(message.id), TargetId(std::move(*posted)));
            ++(adopted ? engine.last_report.skipped : engine.last_report.created);
        } else {
            engine.last_report.fail(report_item(message), engine.corvane_writer.last_failure());
        }
    }

    if (message.thread) {
        const auto& thread = *message.thread;
        loggers::engine().info("Detected thread '{}' on message {}", thread.name, message.id);
        bool begun = false;
        if (step.kind == MessageStep::LEAVE_POSTED) begun = co_await thread_begun(engine, *resume, thread.id);
        std::string opening = THREAD_START + thread.name + "** >>>";
        const MarkerStep opening_step =
            resume ? resume->opening_marker(step.kind, begun, opening) : MarkerStep::POST;
        co_await post_marker(engine, target_channel_id, std::move(opening), opening_step, resume,
                             "opening marker of thread '" + thread.name + "'");
        // Thread messages do not add to the parent's count.
        [[maybe_unused]] int copied = 0;
        const MigrationEngine::CountProgress no_reports;
        copied = co_await copy_channel(engine, thread.id, target_channel_id, std::nullopt, no_reports, resume);
        const MarkerStep closing_step = resume ? resume->closing_marker(THREAD_END) : MarkerStep::POST;
        co_await post_marker(engine, target_channel_id, THREAD_END, closing_step, resume,
                             "closing marker of thread '" + thread.name + "'");
    }
    engine.state.update_last_message_timestamp(SourceId(channel_id), discord::format_timestamp(message.created_at));
}

net::awaitable<int> copy_channel(MigrationEngine& engine, std::uint64_t channel_id, std::string target_channel_id,
                                 std::optional<std::uint64_t> after,
                                 const MigrationEngine::CountProgress& progress_callback, HistoryResume* resume) {
    discord::MessageStream history;
    history = co_await engine.discord_reader.fetch_message_history(channel_id, std::nullopt, after);
    int count = 0;
    // A continued copy reads one message ahead: a mapped message followed by a mapped one was
    // handled whole before, thread included.
    std::optional<discord::Message> upcoming;
    if (resume) upcoming = co_await history.next();
    while (engine.is_running) {
        std::optional<discord::Message> message;
        if (resume) {
            message = std::move(upcoming);
            upcoming.reset();
            if (message) upcoming = co_await history.next();
        } else {
            message = co_await history.next();
        }
        if (!message) break;
        Outgoing out = outgoing(*message);
        // What an unrecorded post of the interrupted run is recognised by.
        PostParts parts{message->author.display_name(), std::move(out.content), post_time(message->created_at),
                        out.forwarded};
        HistoryResume::Step step;
        if (resume) step = resume->decide(channel_id, *message, parts, upcoming ? &*upcoming : nullptr);
        // Finished in an earlier run, thread and all: nothing to post, nothing to wait for.
        if (step.kind == MessageStep::PASS_OVER) {
            ++engine.last_report.skipped;
            continue;
        }
        log_forwarded(*message, parts.content);

        // Left posted without a thread to finish: nothing is sent, so there is nothing to pace.
        const bool sends = step.kind != MessageStep::LEAVE_POSTED || message->thread.has_value();
        MessagePost post{std::move(parts), message->author.display_avatar.url, {}, std::nullopt};
        if (step.kind != MessageStep::LEAVE_POSTED)
            post.files = co_await download_all(engine.discord_reader, std::move(out.attachments));

        std::exception_ptr failure;
        try {
            co_await copy_message(engine, *message, channel_id, target_channel_id, std::move(post), std::move(step),
                                  resume);
            ++count;
            if (progress_callback) co_await progress_callback(count);
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) {
            if (net::is_cancellation(failure)) std::rethrow_exception(failure);
            loggers::engine().error("Failed to process message {}: {}", message->id, failure_text(failure));
            engine.last_report.fail(report_item(*message), failure_text(failure));
            loggers::engine().error("Trace of the failure:{}", failure_trace(failure));
        }
        if (sends) co_await net::sleep(engine.item_delay());
    }
    co_return count;
}

}  // namespace

net::awaitable<MigrationEngine::HistoryStats> MigrationEngine::analyze_migration(
    std::uint64_t source_channel_id, std::optional<std::uint64_t> after_message_id, CountProgress progress_callback) {
    HistoryStats stats;
    co_await analyze_channel(*this, source_channel_id, after_message_id, stats, progress_callback, nullptr);
    co_return stats;
}

namespace {

// Runs one copy, then folds the copy's journaled mappings into state.json, whatever happened.
net::awaitable<int> run_copy(MigrationEngine& engine, std::uint64_t source_channel_id, std::string target_channel_id,
                             std::optional<std::uint64_t> after, const MigrationEngine::CountProgress& progress_callback,
                             HistoryResume* resume) {
    engine.last_report = {};
    int count = 0;
    std::exception_ptr failure;
    try {
        count = co_await copy_channel(engine, source_channel_id, std::move(target_channel_id), after,
                                      progress_callback, resume);
    } catch (...) {
        failure = std::current_exception();
    }
    // Nothing is lost when this fails: the journal keeps them and the next start folds them in.
    try {
        engine.state.save();
    } catch (const std::exception& e) {
        loggers::engine().warning("{}", e.what());
    }
    if (failure) std::rethrow_exception(failure);
    co_return count;
}

}  // namespace

net::awaitable<int> MigrationEngine::migrate_messages(std::uint64_t source_channel_id, std::string target_channel_id,
                                                      std::optional<std::uint64_t> after_message_id,
                                                      CountProgress progress_callback) {
    co_return co_await run_copy(*this, source_channel_id, std::move(target_channel_id), after_message_id,
                                progress_callback, nullptr);
}

std::optional<MigrationEngine::ContinuePoint> MigrationEngine::continue_point(
    std::uint64_t source_channel_id, const discord::Message& oldest_message) const {
    if (const auto* stored = state.last_message_timestamps().find(std::to_string(source_channel_id))) {
        const auto at = discord::parse_timestamp(*stored);
        // A time that does not read (another build's layout, a hand edit) tells nothing of what
        // was done: a continue from it would count nothing as done and mark every copied
        // thread's end again.
        if (!at) return std::nullopt;
        // From the first id of that millisecond: the last handled message comes again and is
        // passed over, and nothing created later is missed.
        const std::uint64_t first = discord::first_snowflake_at(*at);
        return ContinuePoint{first > 0 ? std::optional<std::uint64_t>(first - 1) : std::nullopt, *at};
    }
    if (state.get_corvane_message_id(SourceId(oldest_message.id))) return ContinuePoint{std::nullopt, oldest_message.created_at};
    return std::nullopt;
}

net::awaitable<MigrationEngine::HistoryStats> MigrationEngine::analyze_continuation(std::uint64_t source_channel_id,
                                                                                     ContinuePoint from,
                                                                                     CountProgress progress_callback) {
    const HistoryResume resume(state, nlohmann::ordered_json::array(), ToolAuthors{});
    HistoryStats stats;
    co_await analyze_channel(*this, source_channel_id, from.after_message_id, stats, progress_callback, &resume);
    co_return stats;
}

net::awaitable<int> MigrationEngine::continue_messages(std::uint64_t source_channel_id, std::string target_channel_id,
                                                       ContinuePoint from, CountProgress progress_callback) {
    // Before the listing: when it fails, the report must not be the previous copy's.
    last_report = {};
    nlohmann::ordered_json recent;
    recent = co_await corvane_writer.recent_posts(target_channel_id);
    ToolAuthors tool;
    tool = co_await corvane_writer.tool_authors(target_channel_id);
    HistoryResume resume(state, recent, tool);
    loggers::engine().info("Continuing the copy of channel {}: {} recent post(s) of the target may be the stopped run's",
                  source_channel_id, resume.candidates_left());
    co_return co_await run_copy(*this, source_channel_id, std::move(target_channel_id), from.after_message_id,
                                progress_callback, &resume);
}

}  // namespace gravlin
