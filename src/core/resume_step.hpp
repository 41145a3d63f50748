#pragma once
// What a continued history copy does with one source message and with one thread marker, from
// what the interrupted run left behind: a pure decision over plain values, with no I/O. The
// candidates are the target's posts that the interrupted run made after its last recorded
// one, oldest first (see HistoryResume, which gathers the values). Any thread.
#include <cstddef>
#include <optional>
#include <span>
#include <string>

#include <nlohmann/json.hpp>

#include "discord/models/snowflake.hpp"
#include "src/corvane_bot/post_text.hpp"

namespace gravlin {

enum class MessageStep {
    PASS_OVER,     // its handling finished in an earlier run, thread included
    LEAVE_POSTED,  // posted and recorded in an earlier run: not posted again
    ADOPT,         // posted in an earlier run but not recorded: that post is recorded
    POST,          // posted now
};

// What the interrupted run left that bears on one source message.
struct MessageFacts {
    discord::Timestamp created_at{};
    std::optional<discord::Timestamp> channel_time;  // its channel's stored time, if one reads
    bool mapped = false;                             // its post was recorded
    // The message after it in its channel was posted and recorded. Messages are handled in
    // order, each with its thread before the next, so a mapped message followed by a mapped
    // one was handled whole, thread and markers included, whatever the stored time says.
    bool next_mapped = false;
    // Its copy did not finish in an earlier run (its post failed, or parts of it are missing):
    // never handled, whatever the times say, until the missing posts are made.
    bool unfinished = false;
};

struct MessageDecision {
    MessageStep step = MessageStep::POST;
    std::size_t candidate = 0;  // ADOPT: the index of its post among the candidates given
    bool operator==(const MessageDecision&) const = default;
};

// The channel's stored time is later, or the same millisecond and the message is mapped: times
// are stored to the millisecond, and a neighbour of the same millisecond that was not posted
// yet must not be passed over. Also the message and the one after it are both mapped: that
// holds without a stored time, or with one left behind by a run that stopped. An unfinished
// message is never handled.
[[nodiscard]] bool handled_before(const MessageFacts& facts);

// Pass over, leave posted, adopt the first candidate that is the post of `post`, or post.
[[nodiscard]] MessageDecision decide_message(const MessageFacts& facts, const PostParts& post,
                                             std::span<const nlohmann::ordered_json> candidates);

enum class MarkerStep {
    ALREADY_POSTED,  // recorded in effect: the thread's copy got under way in an earlier run
    ADOPT,           // the interrupted run's unrecorded marker is kept
    POST,
};

struct MarkerDecision {
    MarkerStep step = MarkerStep::POST;
    std::size_t candidate = 0;  // ADOPT: the index of the marker among the candidates given
    bool operator==(const MarkerDecision&) const = default;
};

// A thread's opening marker, under a parent message decided as `parent`. `begun`: the thread's
// copy got under way in an earlier run (only a parent left posted can have one under way, so
// it is asked only then); a thread cut short is finished without a second opening marker.
[[nodiscard]] MarkerDecision decide_opening_marker(MessageStep parent, bool begun, const std::string& text,
                                                   std::span<const nlohmann::ordered_json> candidates);
// A thread's closing marker: adopted when the interrupted run left it, else posted.
[[nodiscard]] MarkerDecision decide_closing_marker(const std::string& text,
                                                   std::span<const nlohmann::ordered_json> candidates);

}  // namespace gravlin
