/*
 * Pins what a continued copy does with a message or thread marker that an earlier, interrupted run
 * may already have posted. Each table row pairs what is known about it with the posts found in the
 * target, called candidates, and expects one step plus the index of the candidate to adopt.
 * Messages are decided by decide_message, whose verdict must agree with handled_before; markers go
 * through separate functions for opening and closing. The posts below are shared by the rows, so
 * that only the facts and the candidates vary.
 */
#include "src/core/resume_step.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace {

using gravlin::MarkerDecision;
using gravlin::MarkerStep;
using gravlin::MessageDecision;
using gravlin::MessageFacts;
using gravlin::MessageStep;
using gravlin::PostParts;
using Json = nlohmann::ordered_json;

// Tiny values keep the order readable: with the channel's time at 10, a message at 9 is older, one
// at 10 shares its millisecond and one at 11 is newer.
discord::Timestamp at(long ms) { return discord::Timestamp(std::chrono::milliseconds(ms)); }

// The one message that each row decides about. The contents below are built from it with the
// library's own text functions, so the fixtures follow the post format when it changes.
const PostParts POST{"Alice", "hello", "T", false};
const Json BOT_POST{{"id", "P1"}, {"content", gravlin::bot_post_text(POST)}};
const Json WEBHOOK_POST{{"id", "P2"},
                        {"webhook_id", "W"},
                        {"author", {{"username", "Alice (via Discord)"}}},
                        {"content", gravlin::webhook_post_text(POST)}};
// Holds the message's bare text but not the heading lines a bot post carries, so equal words alone
// must not make it the message's post.
const Json STRANGER{{"id", "P3"}, {"content", "hello"}};
// Same author and time as POST with another text, which shows that the heading alone is no match
// either.
const Json OTHER_MESSAGE{{"id", "P4"}, {"content", gravlin::bot_post_text({"Alice", "other", "T", false})}};

TEST(ResumeStep, WhatAContinuedCopyDoesWithAMessage) {
    struct Row {
        const char* name;
        // In order: the message's time, its channel's stored time if there is one, whether the
        // message is mapped, whether the next one is, and whether an earlier run left it failed or
        // with parts missing. Flags left out count as false.
        MessageFacts facts;
        std::vector<Json> candidates;
        // The number is an index into candidates and carries meaning only for ADOPT; the other
        // steps expect 0.
        MessageDecision expected;
    };
    // The rows fix an order of precedence. A message known to be unfinished is not passed over;
    // otherwise an older time, an equal time with a mapping, or a mapping here and on the next
    // message passes it over. After that a mapped message is left posted, an unmapped one adopts
    // the first candidate that matches, and only then is it posted. With the time at 10, a mapped
    // message at 10 is passed over, but an unmapped one at 10 is posted, because two messages can
    // share a millisecond.
    const std::vector<Row> rows{
        {"nothing left of it: posted", {at(10), std::nullopt, false}, {}, {MessageStep::POST, 0}},
        {"older than its channel's time: passed over, thread and all", {at(9), at(10), false}, {},
         {MessageStep::PASS_OVER, 0}},
        {"older and mapped: passed over", {at(9), at(10), true}, {}, {MessageStep::PASS_OVER, 0}},
        {"the channel time's millisecond, mapped: passed over", {at(10), at(10), true}, {},
         {MessageStep::PASS_OVER, 0}},
        {"the channel time's millisecond, unmapped: a neighbour not posted yet", {at(10), at(10), false}, {},
         {MessageStep::POST, 0}},
        {"passed over even with its post among the candidates", {at(9), at(10), false}, {BOT_POST},
         {MessageStep::PASS_OVER, 0}},
        {"newer and mapped: left posted (its thread may be cut)", {at(11), at(10), true}, {},
         {MessageStep::LEAVE_POSTED, 0}},
        {"mapped without a channel time: left posted", {at(11), std::nullopt, true}, {},
         {MessageStep::LEAVE_POSTED, 0}},
        {"mapped, and so is the next message: passed over without a channel time", {at(11), std::nullopt, true, true},
         {}, {MessageStep::PASS_OVER, 0}},
        {"mapped, and so is the next message: passed over past the channel time", {at(11), at(10), true, true},
         {BOT_POST}, {MessageStep::PASS_OVER, 0}},
        {"unmapped before a mapped message (its post failed): posted", {at(11), std::nullopt, false, true}, {},
         {MessageStep::POST, 0}},
        {"its post failed in an earlier run, though its channel's time is past it: posted",
         {at(9), at(10), false, true, true}, {}, {MessageStep::POST, 0}},
        {"parts of it missing, though it and the next are mapped: left posted for its parts",
         {at(9), at(10), true, true, true}, {BOT_POST}, {MessageStep::LEAVE_POSTED, 0}},
        {"unmapped before a mapped message, its post among the candidates: adopted",
         {at(11), std::nullopt, false, true}, {BOT_POST}, {MessageStep::ADOPT, 0}},
        {"mapped with its post among the candidates: left posted, nothing adopted", {at(11), at(10), true},
         {BOT_POST}, {MessageStep::LEAVE_POSTED, 0}},
        {"unmapped with its bot post among the candidates: adopted", {at(11), at(10), false}, {BOT_POST},
         {MessageStep::ADOPT, 0}},
        {"unmapped with its webhook post among the candidates: adopted", {at(11), std::nullopt, false},
         {WEBHOOK_POST}, {MessageStep::ADOPT, 0}},
        {"its post behind a stranger's: adopted where it is", {at(11), at(10), false}, {STRANGER, BOT_POST},
         {MessageStep::ADOPT, 1}},
        {"of two posts of it the older is adopted", {at(11), at(10), false}, {WEBHOOK_POST, BOT_POST},
         {MessageStep::ADOPT, 0}},
        {"only another message's post: posted", {at(11), at(10), false}, {OTHER_MESSAGE, STRANGER},
         {MessageStep::POST, 0}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(gravlin::decide_message(row.facts, POST, row.candidates), row.expected);
        // handled_before gets the facts alone, without candidates. It has to give the same answer
        // as the full decision, or a caller relying on it would skip messages that still need work
        // or look at finished ones again.
        EXPECT_EQ(gravlin::handled_before(row.facts), row.expected.step == MessageStep::PASS_OVER);
    }
}

TEST(ResumeStep, WhatAContinuedCopyDoesWithAThreadMarker) {
    const std::string opening = "> <<< THREAD: **Side talk** >>>";
    const std::string closing = "> <<< END OF THREAD >>>";
    const Json opening_post{{"id", "M1"}, {"content", opening}};
    const Json closing_post{{"id", "M2"}, {"content", closing}};
    // The same text as the opening marker, told apart by its webhook_id alone: a user's message
    // relayed by the webhook can contain exactly these words.
    const Json opening_by_webhook{{"id", "M3"}, {"webhook_id", "W"}, {"content", opening}};
    // The same frame around another title, so the whole text has to match and not just its
    // beginning.
    const Json other_thread{{"id", "M4"}, {"content", "> <<< THREAD: **Other** >>>"}};
    struct Row {
        const char* name;
        bool closing;  // else the opening marker
        MessageStep parent;
        // Whether the parent's thread is already known to have started in the target. It counts
        // only together with LEAVE_POSTED; with a parent posted anew, the marker is posted even if
        // this is true.
        bool begun;
        std::vector<Json> candidates;
        MarkerDecision expected;
    };
    // For opening markers the begun thread is looked at before the candidates: a parent left
    // posted with a begun thread gives ALREADY_POSTED and index 0 even when the marker is among
    // them. With the thread not begun, the candidates STRANGER and opening_post give ADOPT with
    // index 1, since the first is skipped.
    const std::vector<Row> rows{
        {"under a new post: posted", false, MessageStep::POST, false, {}, {MarkerStep::POST, 0}},
        {"a cut thread under a parent left posted: no second opening marker", false, MessageStep::LEAVE_POSTED, true,
         {}, {MarkerStep::ALREADY_POSTED, 0}},
        {"a cut thread's opening marker is not adopted either", false, MessageStep::LEAVE_POSTED, true,
         {opening_post}, {MarkerStep::ALREADY_POSTED, 0}},
        {"under a parent left posted whose thread never began: posted", false, MessageStep::LEAVE_POSTED, false, {},
         {MarkerStep::POST, 0}},
        {"the interrupted run's unrecorded opening marker: adopted", false, MessageStep::LEAVE_POSTED, false,
         {STRANGER, opening_post}, {MarkerStep::ADOPT, 1}},
        {"under an adopted parent: the marker after it adopted", false, MessageStep::ADOPT, false, {opening_post},
         {MarkerStep::ADOPT, 0}},
        {"only a parent left posted can have a thread under way", false, MessageStep::POST, true, {},
         {MarkerStep::POST, 0}},
        {"a webhook post of the marker's text is no marker", false, MessageStep::POST, false, {opening_by_webhook},
         {MarkerStep::POST, 0}},
        {"another thread's marker is not adopted", false, MessageStep::ADOPT, false, {other_thread},
         {MarkerStep::POST, 0}},
        {"the closing marker left by the interrupted run: adopted", true, MessageStep::POST, false,
         {opening_post, closing_post}, {MarkerStep::ADOPT, 1}},
        {"no closing marker left: posted", true, MessageStep::LEAVE_POSTED, true, {opening_post},
         {MarkerStep::POST, 0}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The closing decision takes only the text and the candidates, so parent and begun have no
        // effect in rows whose closing is true.
        const MarkerDecision decision = row.closing
                                            ? gravlin::decide_closing_marker(closing, row.candidates)
                                            : gravlin::decide_opening_marker(row.parent, row.begun, opening,
                                                                             row.candidates);
        EXPECT_EQ(decision, row.expected);
    }
}

}  // namespace
