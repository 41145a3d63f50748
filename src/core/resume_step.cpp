/*
 * Turns what an interrupted copy left behind into one step for a message or a thread marker.
 * Recorded facts are asked first, and the candidate posts are compared only when those facts
 * settle nothing. The step decided for a parent message feeds the decision on its thread's opening
 * marker, so decide_message comes first.
 */
#include "src/core/resume_step.hpp"

namespace gravlin {

namespace {

template <class Match>
std::optional<std::size_t> first_match(std::span<const nlohmann::ordered_json> candidates, Match match) {
    for (std::size_t i = 0; i < candidates.size(); ++i)
        if (match(candidates[i])) return i;
    return std::nullopt;
}

MarkerDecision find_marker(const std::string& text, std::span<const nlohmann::ordered_json> candidates) {
    auto found = first_match(candidates, [&](const nlohmann::ordered_json& m) { return is_marker(m, text); });
    if (found) return {MarkerStep::ADOPT, *found};
    return {MarkerStep::POST, 0};
}

}  // namespace

bool handled_before(const MessageFacts& facts) {
    if (facts.unfinished) return false;
    if (facts.mapped && facts.next_mapped) return true;
    // With a stored time of 5000, a message of 4999 counts as handled, one of 5000 only if it is
    // mapped, and one of 5001 does not.
    return facts.channel_time &&
           (facts.created_at < *facts.channel_time || (facts.created_at == *facts.channel_time && facts.mapped));
}

MessageDecision decide_message(const MessageFacts& facts, const PostParts& post,
                               std::span<const nlohmann::ordered_json> candidates) {
    if (handled_before(facts)) return {MessageStep::PASS_OVER, 0};
    if (facts.mapped) return {MessageStep::LEAVE_POSTED, 0};
    auto found = first_match(candidates, [&](const nlohmann::ordered_json& m) { return is_post_of(m, post); });
    if (found) return {MessageStep::ADOPT, *found};
    return {MessageStep::POST, 0};
}

MarkerDecision decide_opening_marker(MessageStep parent, bool begun, const std::string& text,
                                     std::span<const nlohmann::ordered_json> candidates) {
    // A parent that is adopted or posted now goes on to the search, even if `begun` is set.
    if (parent == MessageStep::LEAVE_POSTED && begun) return {MarkerStep::ALREADY_POSTED, 0};
    return find_marker(text, candidates);
}

MarkerDecision decide_closing_marker(const std::string& text, std::span<const nlohmann::ordered_json> candidates) {
    return find_marker(text, candidates);
}

}  // namespace gravlin
