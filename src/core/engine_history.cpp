// The engine's message history: counting what a copy involves, and the copy itself.
#include <chrono>

#include <fmt/format.h>

#include "net/log.hpp"
#include "src/core/engine.hpp"
#include "src/core/failure.hpp"
#include "src/utf8.hpp"

namespace gravlin {

namespace {

const net::log::Logger& logger() { return net::log::get("src.core.engine"); }

using HistoryStats = MigrationEngine::HistoryStats;

constexpr const char* THREAD_START = "> <<< THREAD: **";
constexpr const char* THREAD_END = "> <<< END OF THREAD >>>";

// "%Y-%m-%d %H:%M:%S" of the source time in UTC, worked out from the time point alone: the
// machine's time zone must never shift what the post shows.
std::string post_time(discord::Timestamp at) {
    using namespace std::chrono;
    const auto day = floor<days>(at);
    const year_month_day date{day};
    const hh_mm_ss<seconds> time{floor<seconds>(at - day)};
    return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}", static_cast<int>(date.year()),
                       static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()), time.hours().count(),
                       time.minutes().count(), time.seconds().count());
}

bool is_blank(const discord::Message& message) {
    if (!message.content.empty() || !message.attachments.empty()) return false;
    for (const auto& snapshot : message.message_snapshots)
        if (!snapshot.content.empty() || !snapshot.attachments.empty()) return false;
    return true;
}

// The references are the caller's, who awaits this to its end.
net::awaitable<void> analyze_channel(MigrationEngine& engine, std::uint64_t channel_id,
                                     std::optional<std::uint64_t> after, HistoryStats& stats,
                                     const MigrationEngine::CountProgress& progress_callback) {
    discord::MessageStream history;
    history = co_await engine.discord_reader.fetch_message_history(channel_id, std::nullopt, after);
    while (engine.is_running) {
        std::optional<discord::Message> message;
        message = co_await history.next();
        if (!message) break;
        ++stats.messages;
        stats.attachments += static_cast<int>(message->attachments.size());
        if (is_blank(*message)) ++stats.blank;
        if (message->thread) {
            ++stats.threads;
            HistoryStats thread;
            const MigrationEngine::CountProgress no_reports;
            co_await analyze_channel(engine, message->thread->id, std::nullopt, thread, no_reports);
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
    if (!out.forwarded) return out;
    logger().debug("Detected forwarded message: ID={}, Flags={}", message.id, message.flags.value);
    if (message.message_snapshots.empty()) return out;
    const auto& snapshot = message.message_snapshots.front();
    if (out.content.empty()) out.content = snapshot.content;
    out.attachments.insert(out.attachments.end(), snapshot.attachments.begin(), snapshot.attachments.end());
    logger().debug("Found forwarded snapshot content: {}... and {} attachments", utf8_prefix(out.content, 50),
                   snapshot.attachments.size());
    return out;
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
            logger().error("Failed to download attachment {}: {}", attachment.filename, failure_text(failure));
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

net::awaitable<int> copy_channel(MigrationEngine& engine, std::uint64_t channel_id, std::string target_channel_id,
                                 std::optional<std::uint64_t> after,
                                 const MigrationEngine::CountProgress& progress_callback);

// Posts one message, then the thread started from it, then records its time. Any failure
// passes: the caller contains it to this message. `message` and `target_channel_id` are the
// caller's, alive across the whole call.
net::awaitable<void> copy_message(MigrationEngine& engine, const discord::Message& message, std::uint64_t channel_id,
                                  const std::string& target_channel_id, std::vector<corvane::AttachmentRecord> files,
                                  Outgoing out) {
    std::optional<std::string> reply_id = reply_target(engine.state, message);
    std::optional<std::string> posted;
    posted = co_await engine.corvane_writer.send_message(target_channel_id, message.author.display_name(),
                                                         std::move(out.content), post_time(message.created_at),
                                                         message.author.display_avatar.url, std::move(files),
                                                         std::move(reply_id), out.forwarded);
    // Saved before anything else is awaited: the post exists, and a later reply must find it.
    if (posted) engine.state.set_message_mapping(SourceId(message.id), TargetId(std::move(*posted)));

    if (message.thread) {
        const auto& thread = *message.thread;
        logger().info("Detected thread '{}' on message {}", thread.name, message.id);
        // Marker failures are printed by the writer and change nothing here.
        std::optional<std::string> marker;
        marker = co_await engine.corvane_writer.send_marker(target_channel_id, THREAD_START + thread.name + "** >>>");
        // Thread messages do not add to the parent's count.
        [[maybe_unused]] int copied = 0;
        const MigrationEngine::CountProgress no_reports;
        copied = co_await copy_channel(engine, thread.id, target_channel_id, std::nullopt, no_reports);
        marker = co_await engine.corvane_writer.send_marker(target_channel_id, THREAD_END);
    }
    engine.state.update_last_message_timestamp(SourceId(channel_id), discord::format_timestamp(message.created_at));
}

net::awaitable<int> copy_channel(MigrationEngine& engine, std::uint64_t channel_id, std::string target_channel_id,
                                 std::optional<std::uint64_t> after,
                                 const MigrationEngine::CountProgress& progress_callback) {
    discord::MessageStream history;
    history = co_await engine.discord_reader.fetch_message_history(channel_id, std::nullopt, after);
    int count = 0;
    while (engine.is_running) {
        std::optional<discord::Message> message;
        message = co_await history.next();
        if (!message) break;

        Outgoing out = outgoing(*message);
        std::vector<corvane::AttachmentRecord> files;
        files = co_await download_all(engine.discord_reader, std::move(out.attachments));

        std::exception_ptr failure;
        try {
            co_await copy_message(engine, *message, channel_id, target_channel_id, std::move(files), std::move(out));
            ++count;
            if (progress_callback) co_await progress_callback(count);
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) {
            if (net::is_cancellation(failure)) std::rethrow_exception(failure);
            logger().error("Failed to process message {}: {}", message->id, failure_text(failure));
            logger().error("Trace of the failure:{}", failure_trace(failure));
        }
        co_await net::sleep(engine.item_delay());
    }
    co_return count;
}

}  // namespace

net::awaitable<MigrationEngine::HistoryStats> MigrationEngine::analyze_migration(
    std::uint64_t source_channel_id, std::optional<std::uint64_t> after_message_id, CountProgress progress_callback) {
    HistoryStats stats;
    co_await analyze_channel(*this, source_channel_id, after_message_id, stats, progress_callback);
    co_return stats;
}

net::awaitable<int> MigrationEngine::migrate_messages(std::uint64_t source_channel_id, std::string target_channel_id,
                                                      std::optional<std::uint64_t> after_message_id,
                                                      CountProgress progress_callback) {
    int count = 0;
    std::exception_ptr failure;
    try {
        count = co_await copy_channel(*this, source_channel_id, std::move(target_channel_id), after_message_id,
                                      progress_callback);
    } catch (...) {
        failure = std::current_exception();
    }
    // The copy's mappings went to the journal; leave state.json whole for whoever reads it next.
    // Nothing is lost when this fails: the journal keeps them and the next start folds them in.
    try {
        state.save();
    } catch (const std::exception& e) {
        logger().warning("{}", e.what());
    }
    if (failure) std::rethrow_exception(failure);
    co_return count;
}

}  // namespace gravlin
