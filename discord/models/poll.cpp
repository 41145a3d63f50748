/*
 * Builds a poll in two passes: the question and answers first, then the results, matched to those
 * answers by id. Parts that are missing or of the wrong JSON type are skipped, so without a
 * results object the votes stay absent and the poll is not final.
 */
#include "discord/models/poll.hpp"

#include "discord/models/json_member.hpp"
#include "discord/models/snowflake.hpp"

namespace discord {

namespace {

// A poll media object: {"text": ..., "emoji": {...}}; absent or null reads as empty.
const nlohmann::json& media_of(const nlohmann::json& data) {
    // Static because a reference is returned: a local object would be gone before the caller read
    // it.
    static const nlohmann::json empty = nlohmann::json::object();
    auto it = data.find("poll_media");
    if (it == data.end() || !it->is_object()) return empty;
    return *it;
}

std::optional<PollEmoji> emoji_of(const nlohmann::json& media) {
    auto it = media.find("emoji");
    if (it == media.end() || !it->is_object()) return std::nullopt;
    PollEmoji emoji{optional_snowflake(*it, "id"), member_or(*it, "name", std::string{}),
                    member_or(*it, "animated", false)};
    // With neither id nor name there is nothing to show, so it counts as no emoji.
    if (!emoji.id && emoji.name.empty()) return std::nullopt;
    return emoji;
}

}  // namespace

Poll Poll::from_data(const nlohmann::json& data) {
    Poll poll;
    if (auto it = data.find("question"); it != data.end() && it->is_object())
        poll.question = member_or(*it, "text", std::string{});
    if (auto it = data.find("answers"); it != data.end() && it->is_array()) {
        for (const auto& a : *it) {
            const auto& media = media_of(a);
            poll.answers.push_back(
                PollAnswer{member_or(a, "answer_id", 0), member_or(media, "text", std::string{}), emoji_of(media), {}});
        }
    }
    if (auto it = data.find("results"); it != data.end() && it->is_object()) {
        poll.finalized = member_or(*it, "is_finalized", false);
        // Results list only answers that got votes; the others had none.
        for (auto& answer : poll.answers) answer.votes = 0;
        if (auto counts = it->find("answer_counts"); counts != it->end() && counts->is_array()) {
            // With answers 1 and 2 and the single count {id: 2, count: 5}, answer 1 keeps 0 votes
            // and answer 2 gets 5.
            for (const auto& c : *counts) {
                const int id = member_or(c, "id", -1);
                for (auto& answer : poll.answers)
                    if (answer.answer_id == id) answer.votes = member_or(c, "count", 0);
            }
        }
    }
    return poll;
}

}  // namespace discord
