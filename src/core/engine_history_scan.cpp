// The scan before a history copy: the walk's steps counted, not carried out.
#include "src/core/engine_history_internal.hpp"
#include "src/core/history_post.hpp"

namespace gravlin {

namespace {

net::awaitable<void> analyze_thread(MigrationEngine& engine, std::uint64_t thread_id, HistoryStats& stats,
                                    const HistoryResume* resume);

// Counts the steps of one channel's walk. The references are the caller's, alive as long as
// this.
class ChannelScan {
public:
    ChannelScan(MigrationEngine& engine, std::uint64_t channel_id, HistoryStats& stats, const CountProgress& progress,
         const HistoryResume* resume)
        : engine_(engine), channel_id_(channel_id), stats_(stats), progress_(progress), resume_(resume) {}

    net::awaitable<void> count(WalkStep& step) {
        if (const auto* place = std::get_if<PlaceThread>(&step)) {
            bool done = false;
            if (resume_) done = co_await placed_thread_done(engine_, *resume_, channel_id_, *place);
            // Finished but for messages whose posts failed: counted as the copy posts them.
            const auto unfinished_from = done ? resume_->unfinished_thread_from(place->thread.id) : std::nullopt;
            if (unfinished_from) {
                const ContinueThread left{place->thread, *unfinished_from};
                co_await count_continued(left);
            } else if (!done) {
                co_await analyze_thread(engine_, place->thread.id, stats_, resume_);
            }
        } else if (auto* post = std::get_if<PostMessage>(&step)) {
            co_await count_post(*post);
        } else if (std::holds_alternative<RecordTime>(step)) {
            co_await report();
        } else if (const auto* continued = std::get_if<ContinueThread>(&step)) {
            co_await count_continued(*continued);
        }
    }

private:
    void add(const discord::Message& message) {
        ++stats_.messages;
        stats_.attachments += static_cast<int>(message.attachments.size());
        if (is_blank(message)) ++stats_.blank;
    }

    // Thread counts are added first, so a thread that jumps over a multiple of ten skips it.
    net::awaitable<void> report() {
        if (progress_ && stats_.messages % 10 == 0) co_await progress_(stats_.messages);
    }

    // Each message of a system group is counted as if it came alone: what the copy tells as
    // carried out is all of them.
    net::awaitable<void> count_post(const PostMessage& post) {
        if (!post.mapped) add(post.message);
        if (post.started) co_await analyze_thread(engine_, post.started->id, stats_, resume_);
        co_await report();
        for (const auto& member : post.group.members) {
            add(member);
            co_await report();
        }
    }

    // A thread copied before counts as one when it got messages since or the stopped run left
    // its continued section open.
    net::awaitable<void> count_continued(const ContinueThread& continued) {
        HistoryStats added;
        const CountProgress no_reports;
        co_await analyze_channel(engine_, continued.thread.id, continued.from, added, no_reports, resume_, false);
        bool open = false;
        if (added.messages == 0)
            open = co_await continued_section_open(engine_, *resume_, continued.thread.id, continued.from);
        if (added.messages == 0 && !open) co_return;
        ++stats_.threads;
        stats_ += added;
    }

    MigrationEngine& engine_;
    std::uint64_t channel_id_;
    HistoryStats& stats_;
    const CountProgress& progress_;
    const HistoryResume* resume_;
};

// A thread or forum post counts as one, with all its messages. References as analyze_channel's.
net::awaitable<void> analyze_thread(MigrationEngine& engine, std::uint64_t thread_id, HistoryStats& stats,
                                    const HistoryResume* resume) {
    ++stats.threads;
    HistoryStats thread;
    const CountProgress no_reports;
    co_await analyze_channel(engine, thread_id, std::nullopt, thread, no_reports, resume, false);
    stats += thread;
}

}  // namespace

net::awaitable<void> analyze_channel(MigrationEngine& engine, std::uint64_t channel_id,
                                     std::optional<std::uint64_t> after, HistoryStats& stats,
                                     const CountProgress& progress_callback, const HistoryResume* resume,
                                     bool list_threads) {
    std::optional<WalkThreads> threads;
    if (list_threads) {
        ChannelThreadPlan plan;
        plan = co_await plan_threads(engine, channel_id, after);
        stats.private_threads += private_threads_left_out(plan, after, resume);
        threads = std::move(plan.walk);
    }
    HistoryWalk walk(channel_id, resume, std::move(threads));
    ChannelScan scan(engine, channel_id, stats, progress_callback, resume);
    const StepHandler count = [&scan](WalkStep& step) { return scan.count(step); };
    co_await walk_history(engine, channel_id, after, walk, count);
}

}  // namespace gravlin
