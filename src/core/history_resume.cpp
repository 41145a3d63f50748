#include "src/core/history_resume.hpp"

#include <unordered_set>

#include "discord/models/message.hpp"

#include "src/json_text.hpp"

namespace gravlin {

HistoryResume::HistoryResume(const MigrationState& state, const nlohmann::ordered_json& recent_posts)
    : state_(state) {
    if (!recent_posts.is_array() || recent_posts.empty()) return;
    std::unordered_set<std::string> recorded;
    recorded.reserve(state.message_map().size());
    state.message_map().for_each([&](const std::string&, const std::string& target) { recorded.insert(target); });
    // Walk back from the newest post to the newest one that was recorded.
    std::size_t first = recent_posts.size();
    while (first > 0) {
        const auto& post = recent_posts[first - 1];
        if (post.is_object() && post.contains("id") && recorded.contains(id_text(post["id"]))) break;
        --first;
    }
    for (std::size_t i = first; i < recent_posts.size(); ++i)
        if (recent_posts[i].is_object() && recent_posts[i].contains("id")) candidates_.push_back(recent_posts[i]);
}

bool HistoryResume::handled(std::uint64_t channel_id, const discord::Message& message) const {
    const auto* stored = state_.last_message_timestamps().find(std::to_string(channel_id));
    if (!stored) return false;
    const auto at = discord::parse_timestamp(*stored);
    return at && (message.created_at < *at || (message.created_at == *at && mapped(message.id)));
}

bool HistoryResume::mapped(std::uint64_t message_id) const {
    return state_.get_corvane_message_id(SourceId(message_id)).has_value();
}

template <class Match>
std::optional<std::string> HistoryResume::take(Match match) {
    for (std::size_t i = next_; i < candidates_.size(); ++i) {
        if (!match(candidates_[i])) continue;
        next_ = i + 1;
        return id_text(candidates_[i]["id"]);
    }
    return std::nullopt;
}

std::optional<std::string> HistoryResume::adopt(const PostParts& post) {
    return take([&](const nlohmann::ordered_json& m) { return is_post_of(m, post); });
}

bool HistoryResume::adopt_marker(const std::string& text) {
    return take([&](const nlohmann::ordered_json& m) { return is_marker(m, text); }).has_value();
}

}  // namespace gravlin
