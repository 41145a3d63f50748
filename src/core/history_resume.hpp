#pragma once
// HistoryResume: what a continued history copy knows before it posts anything. A source
// message is done when its channel's stored time reaches it (its handling finished, thread
// included) and needs no post when it is mapped; the interrupted run may also have left posts
// in the target that it never recorded (killed between a post and its mapping, or after a
// thread marker), and the continued copy adopts those instead of posting them again. It
// gathers these values for the decisions of resume_step.hpp and keeps their place among the
// candidates. Loop thread only; borrows the state store for its lifetime.
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "discord/models/message.hpp"
#include "src/core/resume_step.hpp"
#include "src/core/state.hpp"
#include "src/corvane_bot/post_text.hpp"

namespace gravlin {

// Where a walk that goes on from a stored time starts: just before the first id of that
// millisecond, so the last handled message comes again and is passed over, and nothing created
// later is missed. Absent (the whole history) for a time before the first id.
[[nodiscard]] std::optional<std::uint64_t> walk_start_at(discord::Timestamp at);

class HistoryResume {
public:
    // `recent_posts`: the target channel's newest posts, oldest first. The ones after the
    // newest post the message map knows, made by `tool`, are the interrupted run's candidates.
    HistoryResume(const MigrationState& state, const nlohmann::ordered_json& recent_posts, const ToolAuthors& tool);

    // What the state store knows of the message; `next`: the message after it in its channel,
    // if there is one.
    [[nodiscard]] MessageFacts facts(std::uint64_t channel_id, const discord::Message& message,
                                     const discord::Message* next = nullptr) const;
    // The message's handling finished in an earlier run (see handled_before).
    [[nodiscard]] bool handled(std::uint64_t channel_id, const discord::Message& message,
                               const discord::Message* next = nullptr) const {
        return handled_before(facts(channel_id, message, next));
    }
    // A thread placed by its creation time was copied whole in an earlier run: its channel's
    // stored time lies past that time.
    [[nodiscard]] bool thread_handled(std::uint64_t channel_id, std::uint64_t thread_id) const;
    // Where the copy of a thread copied in an earlier run goes on: after its stored time.
    // Absent when it has none that reads (it was never begun, and is none of a continued
    // copy's business).
    [[nodiscard]] std::optional<std::uint64_t> continued_from(std::uint64_t thread_id) const;
    // Where a walk whose handled messages end at `after` starts: before the channel's oldest
    // unfinished message, if it has one, so that its missing posts are made.
    [[nodiscard]] std::optional<std::uint64_t> walk_from(std::uint64_t channel_id,
                                                         std::optional<std::uint64_t> after) const;
    // The message was posted and recorded in an earlier run.
    [[nodiscard]] bool mapped(std::uint64_t message_id) const;

    struct Step {
        MessageStep kind = MessageStep::POST;
        std::string adopted;  // ADOPT: the id of the interrupted run's post
        bool adopted_by_webhook = false;  // ADOPT: that post went through the tool's webhook
    };
    // The message's step (see decide_message); an adopted post and the candidates before it
    // are used up. `next`: the message after it in its channel, if there is one.
    [[nodiscard]] Step decide(std::uint64_t channel_id, const discord::Message& message, const PostParts& post,
                              const discord::Message* next = nullptr);
    // A thread marker's step (see decide_opening_marker); an adopted one is used up likewise.
    [[nodiscard]] MarkerStep opening_marker(MessageStep parent, bool begun, const std::string& text);
    [[nodiscard]] MarkerStep closing_marker(const std::string& text);
    // The interrupted run's post whose text is exactly `text` (a later part of a long message),
    // among the candidates left; it and those before it are used up.
    [[nodiscard]] std::optional<std::string> take_part(const std::string& text);
    // The message's copy did not finish in an earlier run (see UnfinishedMessage).
    [[nodiscard]] bool unfinished(std::uint64_t message_id) const;
    // A thread finished in an earlier run but for messages whose copy did not finish: it is
    // continued for them, as for messages it got since. Absent when there is nothing to finish.
    [[nodiscard]] std::optional<std::uint64_t> unfinished_thread_from(std::uint64_t thread_id) const;
    // A new post was made: nothing the interrupted run left can follow it any more.
    void posted() {
        candidates_.clear();
        next_ = 0;
        posted_ = true;
    }
    // Whether the stopped run left a thread's section open: nothing was posted yet in this run,
    // the target's newest recorded post is `post_id` (the post of the thread's last handled
    // message), and the next candidate is not the section's closing marker `closing`.
    [[nodiscard]] bool left_open_after(const std::string& post_id, const std::string& closing) const;

    [[nodiscard]] std::size_t candidates_left() const { return candidates_.size() - next_; }

private:
    [[nodiscard]] std::span<const nlohmann::ordered_json> remaining() const;
    MarkerStep use(MarkerDecision decision);

    const MigrationState& state_;
    std::vector<nlohmann::ordered_json> candidates_;
    std::size_t next_ = 0;
    std::optional<std::string> newest_recorded_;  // among the recent posts given
    bool posted_ = false;
};

}  // namespace gravlin
