/*
 * Works out from the state store and the target's newest posts what an interrupted run already
 * did, and hands out its unrecorded posts as the copy reaches them. The constructor collects these
 * candidates once; decide, take_part and the marker methods then search from next_ on and move it
 * past the post they take, so none is taken twice. Candidates passed over are gone as well, which
 * is why these calls must come in posting order. The remaining methods defined here only look
 * things up and change nothing.
 */
#include "src/core/history_resume.hpp"

#include <algorithm>
#include <unordered_set>

#include "discord/models/message.hpp"

#include "src/json_text.hpp"

namespace gravlin {

std::optional<std::uint64_t> walk_start_at(discord::Timestamp at) {
    const std::uint64_t first = discord::first_snowflake_at(at);
    // The id is unsigned, so taking 1 from 0 would wrap round to the largest id and the walk would
    // find nothing.
    return first > 0 ? std::optional<std::uint64_t>(first - 1) : std::nullopt;
}

HistoryResume::HistoryResume(const MigrationState& state, const nlohmann::ordered_json& recent_posts,
                             const ToolAuthors& tool)
    : state_(state) {
    // Without recent posts there are no candidates and newest_recorded_ stays absent, so
    // left_open_after answers false.
    if (!recent_posts.is_array() || recent_posts.empty()) return;
    std::unordered_set<std::string> recorded;
    recorded.reserve(state.message_map().size());
    // The map leads from source to target, while the walk below asks whether a target id is known;
    // the set answers that without a search through the map for each post.
    state.message_map().for_each([&](const std::string&, const std::string& target) { recorded.insert(target); });
    // Walk back from the newest post to the newest one that was recorded.
    std::size_t first = recent_posts.size();
    // Stops with first one past the recorded post: of five posts with index 2 recorded, it ends at
    // 3 and leaves posts 3 and 4 to be tested. With none recorded it reaches 0 and every post is
    // tested.
    while (first > 0) {
        const auto& post = recent_posts[first - 1];
        if (post.is_object() && post.contains("id") && recorded.contains(id_text(post["id"]))) break;
        --first;
    }
    if (first > 0) newest_recorded_ = id_text(recent_posts[first - 1]["id"]);
    for (std::size_t i = first; i < recent_posts.size(); ++i)
        if (recent_posts[i].is_object() && recent_posts[i].contains("id") && made_by_tool(recent_posts[i], tool))
            candidates_.push_back(recent_posts[i]);
}

MessageFacts HistoryResume::facts(std::uint64_t channel_id, const discord::Message& message,
                                  const discord::Message* next) const {
    return MessageFacts{message.created_at, state_.last_message_time(channel_id), mapped(message.id),
                        next && mapped(next->id), state_.unfinished_message(SourceId(message.id)).has_value()};
}

bool HistoryResume::thread_handled(std::uint64_t channel_id, std::uint64_t thread_id) const {
    // The thread is judged like an unmapped message created at the time its own id carries.
    const MessageFacts facts{discord::snowflake_time(thread_id), state_.last_message_time(channel_id), false};
    if (handled_before(facts)) return true;
    // The channel's time is set to a placed thread's once its end marker is posted; a thread
    // begun (it has a time of its own) whose time is the channel's to the millisecond is done.
    // One never begun is taken up again: its markers are then adopted or posted.
    return facts.channel_time == facts.created_at && state_.last_message_timestamps().contains(std::to_string(thread_id));
}

std::optional<std::uint64_t> HistoryResume::continued_from(std::uint64_t thread_id) const {
    const auto at = state_.last_message_time(thread_id);
    if (!at) return std::nullopt;
    // A stored time before the first id becomes 0, the whole history, because an absent result
    // means that the thread was never begun.
    return walk_start_at(*at).value_or(0);
}

std::optional<std::uint64_t> HistoryResume::walk_from(std::uint64_t channel_id, std::optional<std::uint64_t> after) const {
    const auto unfinished = state_.first_unfinished(channel_id);
    // An absent start already covers the whole history, the unfinished message included, so it
    // must not be narrowed.
    if (!unfinished || !after) return after;
    // Just before it: the walk's start is exclusive.
    return std::min(*after, *unfinished - 1);
}

bool HistoryResume::mapped(std::uint64_t message_id) const {
    return state_.get_corvane_message_id(SourceId(message_id)).has_value();
}

std::span<const nlohmann::ordered_json> HistoryResume::remaining() const {
    // The view points into candidates_ and must not be kept across posted(), which empties it.
    // Once all are used up, next_ equals the size and the view is empty.
    return std::span<const nlohmann::ordered_json>(candidates_).subspan(next_);
}

HistoryResume::Step HistoryResume::decide(std::uint64_t channel_id, const discord::Message& message,
                                          const PostParts& post, const discord::Message* next) {
    const MessageDecision decision = decide_message(facts(channel_id, message, next), post, remaining());
    Step step{decision.step, {}};
    if (decision.step == MessageStep::ADOPT) {
        // The decision counts from next_: with next_ at 2 and candidate 1 the post is
        // candidates_[3], and next_ then becomes 4. The post has to be looked up before next_
        // moves.
        const auto& post = candidates_[next_ + decision.candidate];
        step.adopted = id_text(post["id"]);
        step.adopted_by_webhook = from_webhook(post);
        next_ += decision.candidate + 1;
    }
    return step;
}

std::optional<std::string> HistoryResume::take_part(const std::string& text) {
    const auto left = remaining();
    for (std::size_t i = 0; i < left.size(); ++i) {
        const auto content = left[i].find("content");
        if (content == left[i].end() || !content->is_string() || content->get_ref<const std::string&>() != text) continue;
        // The view in left was made before this step, so left[i] below is still the matched post.
        // Without a match next_ stays put and no candidate is lost.
        next_ += i + 1;
        return id_text(left[i]["id"]);
    }
    return std::nullopt;
}

bool HistoryResume::unfinished(std::uint64_t message_id) const {
    return state_.unfinished_message(SourceId(message_id)).has_value();
}

std::optional<std::uint64_t> HistoryResume::unfinished_thread_from(std::uint64_t thread_id) const {
    // The thread's id serves as the channel id here. The result is only the start by stored time;
    // walk_from is what moves a start back before the unfinished message.
    if (!state_.first_unfinished(thread_id)) return std::nullopt;
    return continued_from(thread_id);
}

bool HistoryResume::left_open_after(const std::string& post_id, const std::string& closing) const {
    // The posted_ flag tells a list emptied by posted() from one with nothing left over; without
    // it the empty list would read as a section still open.
    if (posted_ || newest_recorded_ != post_id) return false;
    const auto left = remaining();
    return left.empty() || !is_marker(left.front(), closing);
}

MarkerStep HistoryResume::use(MarkerDecision decision) {
    // Only an adoption uses up candidates; after another step the same ones stay open to the next
    // call.
    if (decision.step == MarkerStep::ADOPT) next_ += decision.candidate + 1;
    return decision.step;
}

MarkerStep HistoryResume::opening_marker(MessageStep parent, bool begun, const std::string& text) {
    return use(decide_opening_marker(parent, begun, text, remaining()));
}

MarkerStep HistoryResume::closing_marker(const std::string& text) {
    return use(decide_closing_marker(text, remaining()));
}

}  // namespace gravlin
