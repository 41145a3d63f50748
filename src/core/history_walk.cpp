#include "src/core/history_walk.hpp"

#include <algorithm>
#include <utility>

#include "src/core/history_post.hpp"
#include "src/core/message_kind.hpp"

namespace gravlin {

namespace {

// The thread a message started. A thread's own first message may name the thread it is in (a
// forum post's does); that is no thread of its own.
std::optional<discord::Channel> started_thread(const discord::Message& message, std::uint64_t channel_id) {
    if (!message.thread || message.thread->id == channel_id) return std::nullopt;
    return message.thread;
}

}  // namespace

HistoryWalk::HistoryWalk(std::uint64_t channel_id, const HistoryResume* resume, std::optional<WalkThreads> threads)
    : channel_id_(channel_id), resume_(resume), threads_(std::move(threads)) {}

std::vector<WalkStep> HistoryWalk::push(discord::Message message) {
    auto next = std::make_unique<discord::Message>(std::move(message));
    std::vector<WalkStep> out;
    if (held_ && !group_) decide_held(next.get(), out);
    if (group_) {
        if (gather(*next)) return out;
        post_held(next.get(), out);
    }

    if (threads_) {
        place(threads_->placement.before(*next), next.get(), out);
        held_started_ = threads_->placement.started_by(*next);
        // A message whose post failed had its thread left for when it is posted.
        if (resume_ && resume_->unfinished(next->id)) {
            auto earlier = take_earlier(next->id);
            if (!held_started_) held_started_ = std::move(earlier);
        }
    } else {
        held_started_ = started_thread(*next, channel_id_);
    }
    held_ = std::move(next);
    return out;
}

std::vector<WalkStep> HistoryWalk::finish() {
    std::vector<WalkStep> out;
    if (held_ && !group_) decide_held(nullptr, out);
    if (held_) post_held(nullptr, out);
    if (!threads_) return out;
    place(threads_->placement.rest(), nullptr, out);
    // Only a continued copy knows what was copied before.
    if (!resume_) return out;
    for (auto& thread : threads_->earlier) {
        const auto from = resume_->continued_from(thread.id);
        if (from) out.emplace_back(ContinueThread{std::move(thread), *from});
    }
    threads_->earlier.clear();
    return out;
}

std::optional<discord::Channel> HistoryWalk::take_earlier(std::uint64_t thread_id) {
    auto& earlier = threads_->earlier;
    const auto it = std::find_if(earlier.begin(), earlier.end(), [&](const auto& t) { return t.id == thread_id; });
    if (it == earlier.end()) return std::nullopt;
    discord::Channel thread = std::move(*it);
    earlier.erase(it);
    return thread;
}

void HistoryWalk::decide_held(const discord::Message* next, std::vector<WalkStep>& out) {
    const discord::Message& message = *held_;
    if (resume_ && resume_->handled(channel_id_, message, next)) {
        out.emplace_back(PassOver{message.id});
        // Its thread was finished too, but for messages whose posts failed.
        if (held_started_) {
            if (const auto from = resume_->unfinished_thread_from(held_started_->id))
                out.emplace_back(ContinueThread{std::move(*held_started_), *from});
        }
        held_.reset();
        return;
    }
    const MessageKind kind = message_kind_of(message);
    if (kind == MessageKind::NOT_POSTED && !held_started_) {
        out.emplace_back(RecordTime{message.id, message.created_at});
        held_.reset();
        return;
    }
    if (kind == MessageKind::REGULAR) {
        post_held(next, out);
        return;
    }
    group_.emplace();
    group_->lines = system_line(message, post_time(message.created_at));
    // A message posted before keeps the post it had, alone; so does one a thread follows.
    if (held_started_ || mapped(message.id)) post_held(next, out);
}

bool HistoryWalk::gather(const discord::Message& next) {
    // A continued copy joins only messages not handled before: one already posted keeps its
    // own place. Nor does a message that a thread goes before or after.
    const bool fresh = !resume_ || (!resume_->handled(channel_id_, next) && !mapped(next.id));
    const bool thread_between = threads_ && threads_->placement.waits_until(next);
    return fresh && !thread_between && group_->take(next, post_time(next.created_at));
}

void HistoryWalk::post_held(const discord::Message* next, std::vector<WalkStep>& out) {
    // A message whose copy did not finish counts as one still to copy.
    const bool was_mapped = mapped(held_->id) && !resume_->unfinished(held_->id);
    PostMessage post{std::move(*held_), group_ ? std::move(*group_) : SystemGroup{}, std::move(held_started_),
                     was_mapped, next};
    out.emplace_back(std::move(post));
    held_.reset();
    held_started_.reset();
    group_.reset();
}

void HistoryWalk::place(std::vector<discord::Channel> group, const discord::Message* before,
                        std::vector<WalkStep>& out) const {
    for (std::size_t i = 0; i < group.size(); ++i) {
        std::optional<std::uint64_t> next_in_group;
        if (i + 1 < group.size()) next_in_group = group[i + 1].id;
        out.emplace_back(PlaceThread{std::move(group[i]), next_in_group, before});
    }
}

}  // namespace gravlin
