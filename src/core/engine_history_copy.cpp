// The history copy: the walk's steps carried out, one post (or thread) at a time.
#include "src/core/engine_history_internal.hpp"
#include "src/core/history_post.hpp"
#include "src/core/message_kind.hpp"
#include "src/failure.hpp"
#include "src/loggers.hpp"

namespace gravlin {

namespace {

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

// Carries out the steps of one channel's walk. The references are the caller's, alive as long
// as this.
class ChannelCopy {
public:
    ChannelCopy(CopyRun& run, std::uint64_t channel_id, const std::string& target_channel_id, const ChannelThreadPlan* plan,
         const CountProgress& progress)
        : run_(run), channel_id_(channel_id), target_(target_channel_id), plan_(plan), progress_(progress) {}

    net::awaitable<void> carry_out(WalkStep& step) {
        if (auto* place = std::get_if<PlaceThread>(&step)) {
            co_await place_thread(*place);
        } else if (auto* post = std::get_if<PostMessage>(&step)) {
            co_await post_message(*post);
        } else if (std::holds_alternative<PassOver>(step)) {
            // Finished in an earlier run, thread and all: nothing to post, nothing to wait for.
            ++run_.report.skipped;
        } else if (const auto* time = std::get_if<RecordTime>(&step)) {
            run_.engine.state.update_last_message_timestamp(SourceId(channel_id_),
                                                            discord::format_timestamp(time->created_at));
        } else if (const auto* continued = std::get_if<ContinueThread>(&step)) {
            co_await copy_continued_thread(run_, *continued, target_);
        }
    }

    [[nodiscard]] int count() const { return count_; }

private:
    net::awaitable<void> add(int messages) {
        count_ += messages;
        if (progress_) co_await progress_(count_);
    }

    net::awaitable<void> place_thread(PlaceThread& place) {
        bool done = false;
        if (run_.resume) done = co_await placed_thread_done(run_.engine, *run_.resume, channel_id_, place);
        int copied = 0;
        copied = co_await copy_placed_thread(run_, std::move(place.thread), channel_id_, target_, plan_->tags, done);
        // A forum's history is its posts; elsewhere thread messages do not add to the count.
        if (plan_->forum && copied > 0) co_await add(copied);
    }

    net::awaitable<void> post_message(PostMessage& step);

    CopyRun& run_;
    std::uint64_t channel_id_;
    const std::string& target_;
    const ChannelThreadPlan* plan_;  // null for a thread's own walk, which places no threads
    const CountProgress& progress_;
    int count_ = 0;
};

net::awaitable<void> ChannelCopy::post_message(PostMessage& step) {
    MigrationEngine& engine = run_.engine;
    const discord::Message& message = step.message;
    PlannedPost planned = plan_post(message, step.group, engine.text_context);
    HistoryResume::Step decided;
    if (run_.resume) decided = run_.resume->decide(channel_id_, message, planned.parts, step.next);
    if (decided.kind == MessageStep::PASS_OVER) {
        ++run_.report.skipped;
        co_return;
    }
    log_forwarded(message, planned.parts.content);

    // Left posted without a thread to finish: nothing is sent, so there is nothing to pace.
    const bool sends = decided.kind != MessageStep::LEAVE_POSTED || step.started.has_value();
    MessagePost post{std::move(planned.parts), message.author.display_avatar.url, {}, std::nullopt,
                     std::move(planned.embeds)};
    FetchedFiles fetched;
    if (decided.kind != MessageStep::LEAVE_POSTED) {
        fetched = co_await download_all(engine.discord_reader, std::move(planned.attachments));
        post.files = std::move(fetched.files);
        if (message_kind_of(message) == MessageKind::REGULAR) co_await attach_stickers(engine.discord_reader, message, post);
    }

    // What the scan counted as still to copy: posted or adopted now, whether it works or not.
    const bool carried_out = decided.kind == MessageStep::POST || decided.kind == MessageStep::ADOPT;
    const int messages = 1 + static_cast<int>(step.group.members.size());
    net::Contained<void> outcome;
    outcome = co_await net::contained(copy_message(run_, message, channel_id_, target_, std::move(post),
                                                   std::move(decided), std::move(step.started)));
    if (outcome.failed()) {
        if (stops_the_copy(outcome.failure())) outcome.rethrow_if_failed();
        loggers::engine().error("Failed to process message {}: {}", message.id, failure_text(outcome.failure()));
        run_.report.fail(report_item(message), failure_text(outcome.failure()));
        loggers::engine().error("Trace of the failure:{}", failure_trace(outcome.failure()));
    } else {
        step.group.share_post(engine.state, run_.report, message.id, channel_id_);
        note_dropped(run_.report, message, fetched.dropped);
        co_await add(messages);
    }
    if (carried_out && run_.on_messages) run_.on_messages(messages);
    if (sends) co_await net::sleep(engine.item_delay());
}

}  // namespace

net::awaitable<int> copy_channel(CopyRun& run, std::uint64_t channel_id, std::string target_channel_id,
                                 std::optional<std::uint64_t> after, const CountProgress& progress_callback,
                                 bool list_threads) {
    std::optional<ChannelThreadPlan> plan;
    std::optional<WalkThreads> threads;
    if (list_threads) {
        plan = co_await plan_threads(run.engine, channel_id, after);
        if (plan->private_refused) {
            loggers::engine().warning("Skipped the archived private threads of channel {}: the bot may not list them",
                                      channel_id);
            ++run.report.skipped;
        }
        threads = std::move(plan->walk);
    }
    HistoryWalk walk(channel_id, run.resume, std::move(threads));
    ChannelCopy copy(run, channel_id, target_channel_id, plan ? &*plan : nullptr, progress_callback);
    const StepHandler carry_out = [&copy](WalkStep& step) { return copy.carry_out(step); };
    co_await walk_history(run.engine, channel_id, after, walk, carry_out);
    co_return copy.count();
}

}  // namespace gravlin
