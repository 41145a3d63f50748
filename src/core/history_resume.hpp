#pragma once
// HistoryResume: what a continued history copy knows before it posts anything. A source
// message is done when its channel's stored time reaches it (its handling finished, thread
// included) and needs no post when it is mapped; the interrupted run may also have left posts
// in the target that it never recorded (killed between a post and its mapping, or after a
// thread marker), and the continued copy adopts those instead of posting them again.
// Loop thread only; borrows the state store for its lifetime.
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "discord/models/message.hpp"
#include "src/core/state.hpp"
#include "src/corvane_bot/post_text.hpp"

namespace gravlin {

class HistoryResume {
public:
    // `recent_posts`: the target channel's newest posts, oldest first. The ones after the
    // newest post the message map knows are the interrupted run's candidates.
    HistoryResume(const MigrationState& state, const nlohmann::ordered_json& recent_posts);

    // The message's handling finished in an earlier run: its channel's stored time is later,
    // or the same millisecond and the message is mapped (times are stored to the millisecond,
    // and a neighbour of the same millisecond that was not posted yet must not be passed over).
    [[nodiscard]] bool handled(std::uint64_t channel_id, const discord::Message& message) const;
    // The message was posted and recorded in an earlier run.
    [[nodiscard]] bool mapped(std::uint64_t message_id) const;

    // The id of the interrupted run's unrecorded post of this message, if it is among the
    // candidates; it and the candidates before it are used up.
    [[nodiscard]] std::optional<std::string> adopt(const PostParts& post);
    // True when a marker post of this text is among the candidates; used up likewise.
    [[nodiscard]] bool adopt_marker(const std::string& text);
    // A new post was made: nothing the interrupted run left can follow it any more.
    void posted() { candidates_.clear(); next_ = 0; }

    [[nodiscard]] std::size_t candidates_left() const { return candidates_.size() - next_; }

private:
    template <class Match>
    std::optional<std::string> take(Match match);

    const MigrationState& state_;
    std::vector<nlohmann::ordered_json> candidates_;
    std::size_t next_ = 0;
};

}  // namespace gravlin
