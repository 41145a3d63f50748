// The engine's message history: its public entry points. The walk, the scan, the copy and the
// threads are in engine_history_*.cpp.
#include "corvane/errors.hpp"
#include "discord/errors.hpp"
#include "src/atomic_file.hpp"
#include "src/core/engine_history_internal.hpp"
#include "src/core/source_names.hpp"
#include "src/loggers.hpp"

namespace gravlin {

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
    net::Contained<int> count;
    count = co_await net::contained(
        copy_channel(run, source_channel_id, std::move(target_channel_id), after, progress_callback, true),
        net::Cancellation::CAPTURE);
    if (count.failed() && MigrationEngine::stops_every_channel(count.failure())) run.engine.stop_every_channel();
    // Nothing is lost when this fails: the journal keeps them and the next start folds them in.
    try {
        run.engine.state.save();
    } catch (const std::exception& e) {
        loggers::engine().warning("{}", e.what());
    }
    co_return std::move(count).value();
}

// A copy of one channel, as entry 5 makes it: the names read first, the report the engine's.
net::awaitable<int> run_single_copy(MigrationEngine& engine, std::uint64_t source_channel_id,
                                    std::string target_channel_id, std::optional<std::uint64_t> after,
                                    const MigrationEngine::CountProgress& progress_callback, HistoryResume* resume) {
    engine.last_report = {};
    engine.clear_stop_by_failure();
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
    } catch (const corvane::TemporarilyBanned&) {
        return true;
    } catch (const discord::TemporarilyBanned&) {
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
