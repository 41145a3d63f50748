// The history copy: the walk's steps carried out, one post (or thread) at a time. A message is
// recorded the moment its first post is made, with what of it is still to come, so a failure
// or a kill anywhere leaves the next run exactly the posts that are missing.
#include <iterator>

#include <fmt/format.h>

#include "corvane/errors.hpp"
#include "net/wait_limit.hpp"
#include "src/core/engine_history_internal.hpp"
#include "src/core/history_post.hpp"
#include "src/core/message_kind.hpp"
#include "src/failure.hpp"
#include "src/loggers.hpp"

namespace gravlin {

namespace {

// After this many messages of one channel failed in a row, the channel is taken for unusable.
constexpr int FAILURES_THAT_STOP_A_CHANNEL = 5;

// The records one message's post makes at once: its mapping, the system messages that share
// the post, and whether parts of it are still to come.
MessageRecords post_records(const discord::Message& message, const SystemGroup& group, const std::string& post,
                            std::optional<UnfinishedMessage> rest) {
    MessageRecords records;
    // An empty id: the post was made but its id did not read; the message's stored time still
    // tells a later run that it was handled.
    if (!post.empty()) {
        records.map(SourceId(message.id), TargetId(post));
        for (const auto& member : group.members) records.map(SourceId(member.id), TargetId(post));
    }
    if (rest) records.unfinished(SourceId(message.id), *rest);
    else records.finished(SourceId(message.id));
    for (const auto& member : group.members) records.finished(SourceId(member.id));
    return records;
}

// A post that failed: the message and those sharing its post wait for the next run.
MessageRecords failed_records(const discord::Message& message, const SystemGroup& group, std::uint64_t channel_id) {
    MessageRecords records;
    const UnfinishedMessage failed{channel_id, 0, 0, false};
    records.unfinished(SourceId(message.id), failed);
    for (const auto& member : group.members) records.unfinished(SourceId(member.id), failed);
    return records;
}

// The line that stops a channel whose post failed this way, if it is one of those.
std::optional<std::string> channel_unusable(const std::exception_ptr& failure) {
    if (!failure) return std::nullopt;
    try {
        std::rethrow_exception(failure);
    } catch (const corvane::Forbidden& e) {
        return std::string("the target channel refuses the bot's posts (403): ") + e.what();
    } catch (const corvane::NotFound& e) {
        return std::string("the target channel is gone (404): ") + e.what();
    } catch (const net::WaitTooLong& e) {
        return e.what();
    } catch (...) {
    }
    return std::nullopt;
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
            advance_time(run_.engine.state, channel_id_, time->created_at);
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
        if (done) {
            // Finished but for messages whose posts failed: those are posted as its sequel.
            if (const auto from = run_.resume->unfinished_thread_from(place.thread.id)) {
                const ContinueThread left{std::move(place.thread), *from};
                co_await copy_continued_thread(run_, left, target_);
                co_return;
            }
        }
        int copied = 0;
        copied = co_await copy_placed_thread(run_, std::move(place.thread), channel_id_, target_, plan_->tags, done);
        // A forum's history is its posts; elsewhere thread messages do not add to the count.
        if (plan_->forum && copied > 0) co_await add(copied);
    }

    net::awaitable<void> post_message(PostMessage& step);
    // The message's posts as `decided`, then the thread it started, then its time; false when
    // its post, or a part of it, failed: its thread then waits for the run that posts it. Any
    // other failure passes.
    net::awaitable<bool> copy_message(PostMessage& step, MessagePost post, HistoryResume::Step decided);
    // The message's posts alone (see copy_message).
    net::awaitable<bool> post_copy(const PostMessage& step, MessagePost post, HistoryResume::Step decided);
    // Posts the message's text parts from `from` on (those before exist, the last of them
    // `previous`), recording each; false when one fails.
    net::awaitable<bool> post_later_parts(const discord::Message& message, const PartRoute& route,
                                          const std::vector<std::string>& texts, std::size_t from, std::string previous);
    // The missing parts of a message an earlier run left unfinished (`left`).
    net::awaitable<bool> finish_parts(const discord::Message& message, const PostParts& parts, std::optional<std::string> avatar,
                                      const UnfinishedMessage& left);
    // Counts a failed or a whole message; stops the channel when the failure says it is unusable
    // or too many failed in a row.
    void count_outcome(bool failed, const std::string& reason, const std::exception_ptr& failure);

    CopyRun& run_;
    std::uint64_t channel_id_;
    const std::string& target_;
    const ChannelThreadPlan* plan_;  // null for a thread's own walk, which places no threads
    const CountProgress& progress_;
    int count_ = 0;
    int failed_in_a_row_ = 0;
};

void ChannelCopy::count_outcome(bool failed, const std::string& reason, const std::exception_ptr& failure) {
    if (!failed) {
        failed_in_a_row_ = 0;
        return;
    }
    if (MigrationEngine::stops_every_channel(failure)) {
        run_.engine.stop_every_channel();
        std::rethrow_exception(failure);
    }
    if (auto line = channel_unusable(failure)) throw ChannelStopped("Stopped copying this channel: " + *line);
    if (++failed_in_a_row_ >= FAILURES_THAT_STOP_A_CHANNEL)
        throw ChannelStopped(fmt::format("Stopped copying this channel: {} messages in a row failed; the last: {}",
                                         failed_in_a_row_, reason));
}

net::awaitable<bool> ChannelCopy::post_later_parts(const discord::Message& message, const PartRoute& route,
                                                   const std::vector<std::string>& texts, std::size_t from,
                                                   std::string previous) {
    MigrationEngine& engine = run_.engine;
    for (std::size_t i = from; i < texts.size(); ++i) {
        // A stop taken while this message was under way: nothing more goes out.
        if (!engine.is_running) co_return false;
        std::optional<std::string> made = run_.resume ? run_.resume->take_part(texts[i]) : std::nullopt;
        if (!made) {
            Written<std::string> sent;
            sent = co_await engine.corvane_writer.send_later_part(target_, route, texts[i], previous);
            engine.print_outcome(sent, fmt::format("Failed to copy part {} of {} of a long message: ", i + 1, texts.size()));
            if (run_.resume) run_.resume->posted();
            if (!sent) {
                run_.report.fail(report_item(message), fmt::format("part {} of {}: {}", i + 1, texts.size(), sent.reason()));
                count_outcome(true, sent.reason(), sent.cause());
                co_return false;
            }
            made = sent.value();
        }
        // A first post whose id did not read left no record to continue from.
        if (!engine.state.get_corvane_message_id(SourceId(message.id))) {
            previous = std::move(*made);
            continue;
        }
        MessageRecords records;
        if (i + 1 < texts.size())
            records.unfinished(SourceId(message.id),
                               UnfinishedMessage{channel_id_, static_cast<int>(i + 1), static_cast<int>(texts.size()),
                                                 route.by_webhook});
        else
            records.finished(SourceId(message.id));
        engine.state.record(records);
        previous = std::move(*made);
    }
    co_return true;
}

net::awaitable<bool> ChannelCopy::finish_parts(const discord::Message& message, const PostParts& parts,
                                               std::optional<std::string> avatar, const UnfinishedMessage& left) {
    const PostTexts texts = post_texts(parts, left.by_webhook);
    const auto first = run_.engine.state.get_corvane_message_id(SourceId(message.id));
    loggers::engine().info("Message {} was left with {} of its {} posts; posting the rest", message.id,
                           left.parts_posted, texts.texts.size());
    const PartRoute route{left.by_webhook, parts.author_name, std::move(avatar)};
    // The post before the first missing part, when it is the recorded one (rule 7 of net/async.hpp).
    std::string previous;
    if (left.parts_posted == 1 && first) previous = *first;
    bool whole = false;
    whole = co_await post_later_parts(message, route, texts.texts, static_cast<std::size_t>(left.parts_posted),
                                      std::move(previous));
    co_return whole;
}

net::awaitable<bool> ChannelCopy::copy_message(PostMessage& step, MessagePost post, HistoryResume::Step decided) {
    const MessageStep kind = decided.kind;
    bool whole = false;
    whole = co_await post_copy(step, std::move(post), std::move(decided));
    if (whole && step.started) {
        loggers::engine().info("Detected thread '{}' on message {}", step.started->name, step.message.id);
        // Thread messages do not add to the parent's count.
        [[maybe_unused]] int copied = 0;
        copied = co_await copy_thread(run_, std::move(*step.started), target_, kind, {});
    }
    const discord::Message& last = step.group.members.empty() ? step.message : step.group.members.back();
    advance_time(run_.engine.state, channel_id_, last.created_at);
    co_return whole;
}

net::awaitable<bool> ChannelCopy::post_copy(const PostMessage& step, MessagePost post, HistoryResume::Step decided) {
    MigrationEngine& engine = run_.engine;
    const discord::Message& message = step.message;
    const auto left = engine.state.unfinished_message(SourceId(message.id));
    if (decided.kind == MessageStep::LEAVE_POSTED) {
        if (left && !left->failed()) {
            bool finished = false;
            finished = co_await finish_parts(message, post.parts, post.avatar_url, *left);
            // Copied now: the estimate counted it among the messages left.
            if (finished) ++run_.report.created;
            co_return finished;
        }
        ++run_.report.skipped;
        co_return true;
    }
    const PartRoute route{false, post.parts.author_name, post.avatar_url};
    const PostParts parts = post.parts;
    Written<SentPost> sent;
    if (decided.kind == MessageStep::ADOPT) {
        loggers::engine().info("Message {} was posted before the copy stopped; keeping post {}", message.id, decided.adopted);
        // Its later parts were never sent: a part is made only once the first is recorded.
        PostTexts texts = post_texts(parts, decided.adopted_by_webhook);
        texts.texts.erase(texts.texts.begin());
        sent = Written<SentPost>(SentPost{decided.adopted, decided.adopted_by_webhook, std::move(texts.texts), texts.cut});
    } else {
        post.reply_to_id = reply_target(engine.state, message);
        sent = co_await engine.corvane_writer.send_first_part(target_, std::move(post));
        engine.print_outcome(sent, "Failed to copy message: ");
        if (run_.resume) run_.resume->posted();
    }
    if (!sent) {
        engine.state.record(failed_records(message, step.group, channel_id_));
        run_.report.fail(report_item(message), sent.reason());
        count_outcome(true, sent.reason(), sent.cause());
        co_return false;
    }
    SentPost& first = sent.value();
    const int part_count = static_cast<int>(first.later_parts.size()) + 1;
    std::optional<UnfinishedMessage> rest;
    // A post whose id did not read cannot be continued from: its parts go now or never.
    if (part_count > 1 && !first.id.empty()) rest = UnfinishedMessage{channel_id_, 1, part_count, first.by_webhook};
    // Saved before anything else is awaited: the post exists, and a later reply must find it.
    engine.state.record(post_records(message, step.group, first.id, rest));
    ++(decided.kind == MessageStep::ADOPT ? run_.report.skipped : run_.report.created);
    if (!first.id.empty()) run_.report.created += static_cast<int>(step.group.members.size());
    if (first.cut) run_.report.note_partial(report_item(message), "its text was cut after 3 posts");
    std::vector<std::string> texts(1);
    std::move(first.later_parts.begin(), first.later_parts.end(), std::back_inserter(texts));
    const PartRoute later{first.by_webhook, route.author_name, route.avatar_url};
    const bool whole = co_await post_later_parts(message, later, texts, 1, first.id);
    if (whole) count_outcome(false, {}, nullptr);
    co_return whole;
}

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

    const bool unfinished = run_.resume && run_.resume->unfinished(message.id);
    // Left posted without a thread to finish or a part to post: nothing is sent, so there is
    // nothing to pace.
    const bool sends = decided.kind != MessageStep::LEAVE_POSTED || step.started.has_value() || unfinished;
    MessagePost post{std::move(planned.parts), message.author.display_avatar.url, {}, std::nullopt,
                     std::move(planned.embeds)};
    FetchedFiles fetched;
    if (decided.kind != MessageStep::LEAVE_POSTED) {
        fetched = co_await download_all(engine.discord_reader, std::move(planned.attachments));
        post.files = std::move(fetched.files);
        if (message_kind_of(message) == MessageKind::REGULAR) co_await attach_stickers(engine.discord_reader, message, post);
    }

    // What the scan counted as still to copy: posted or adopted now, whether it works or not.
    const bool carried_out = decided.kind != MessageStep::LEAVE_POSTED || unfinished;
    const int messages = 1 + static_cast<int>(step.group.members.size());
    net::Contained<bool> whole;
    whole = co_await net::contained(copy_message(step, std::move(post), std::move(decided)));
    if (whole.failed()) {
        if (MigrationEngine::stops_every_channel(whole.failure())) engine.stop_every_channel();
        if (ends_the_channel(whole.failure())) whole.rethrow_if_failed();
        loggers::engine().error("Failed to process message {}: {}", message.id, failure_text(whole.failure()));
        run_.report.fail(report_item(message), failure_text(whole.failure()));
        loggers::engine().error("Trace of the failure:{}", failure_trace(whole.failure()));
    } else {
        // Files left out of a post that was made: the message is copied in part.
        if (engine.state.get_corvane_message_id(SourceId(message.id))) note_dropped(run_.report, message, fetched.dropped);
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
