/*
 * Drives the gateway session as a pure state machine: each test feeds decoded frames to on_payload
 * and checks the actions it hands back, such as a payload to send, a heartbeat interval, a wait
 * before closing or an event to dispatch. No socket or timer is involved, so the caller is the one
 * to carry the actions out. Between frames the session keeps its id, resume URL, last sequence and
 * acknowledgement flag, and those decide what the next HELLO or heartbeat produces. Log lines are
 * checked as well, through a capture that must exist before the frame that logs.
 */
#include "corvane/gateway_session.hpp"

#include <gtest/gtest.h>

#include "support/log_capture.hpp"

namespace corvane {
namespace {

using testing::LogCapture;

GatewayPayload frame(const char* text) { return GatewayPayload::decode(text); }

// Gives a session that has already seen READY: id "abc", a resume URL and sequence 3. Tests that
// expect the READY log lines must set up their LogCapture before calling this, because the frame
// is handled in here.
GatewaySession ready_session() {
    GatewaySession s("tok", Intents::default_());
    (void)s.on_payload(frame(R"({"op":0,"s":3,"t":"READY","d":{"session_id":"abc",
        "resume_gateway_url":"ws://resume.example","user":{"username":"bob"}}})"));
    return s;
}

TEST(GatewaySession, HelloStartsHeartbeatAndIdentifiesWithoutSession) {
    GatewaySession s("tok", Intents::default_());
    auto a = s.on_payload(frame(R"({"op":10,"d":{"heartbeat_interval":41250}})"));
    ASSERT_TRUE(a.start_heartbeat);
    // The frame carries milliseconds and the action seconds: 41250 becomes 41.25.
    EXPECT_DOUBLE_EQ(a.start_heartbeat->count(), 41.25);
    ASSERT_TRUE(a.send);
    // The whole text is compared, so key order and the fixed properties are part of the check.
    // 32509 is the value of the default intents.
    EXPECT_EQ(a.send->encode(),
              R"({"op":2,"d":{"token":"tok","intents":32509,"properties":{"os":"linux","browser":"corvanekit",)"
              R"("device":"corvanekit"}}})");
    EXPECT_FALSE(a.close_after);
    EXPECT_FALSE(a.dispatch);
}

TEST(GatewaySession, HelloResumesKeptSessionWithLastSequence) {
    auto s = ready_session();
    (void)s.on_payload(frame(R"({"op":0,"s":9,"t":"MESSAGE_CREATE","d":{}})"));
    auto a = s.on_payload(frame(R"({"op":10,"d":{"heartbeat_interval":1000}})"));
    ASSERT_TRUE(a.send);
    // The sequence is 9 from the later dispatch, not the 3 that came with READY. A resume with the
    // older number would ask for events already handled.
    EXPECT_EQ(a.send->encode(), R"({"op":6,"d":{"token":"tok","session_id":"abc","seq":9}})");
}

TEST(GatewaySession, HelloWithoutIntervalFails) {
    GatewaySession s("tok", Intents::none());
    // An empty d has no heartbeat_interval, and the session must throw rather than go on with a
    // made-up interval. The exception type is left open.
    EXPECT_ANY_THROW((void)s.on_payload(frame(R"({"op":10,"d":{}})")));
}

TEST(GatewaySession, ReadyStoresSessionAndResumeUrlAndLogs) {
    LogCapture log("corvane.gateway");
    auto s = ready_session();
    EXPECT_EQ(s.session_id(), "abc");
    EXPECT_EQ(s.resume_url(), "ws://resume.example");
    EXPECT_EQ(s.sequence(), 3);
    // Only the query of the first URL survives: "?v=1&encoding=json" is appended to the stored
    // resume URL as it stands, so no slash appears before the question mark.
    EXPECT_EQ(s.target_url("ws://first/?v=1&encoding=json"), "ws://resume.example?v=1&encoding=json");
    EXPECT_TRUE(log.contains("INFO READY: session=abc, user=bob"));
    EXPECT_TRUE(log.contains("DEBUG Received: <GatewayPayload op=DISPATCH t='READY' s=3>"));

    // A later READY without the URL forgets it; a missing user name reads as "?".
    auto a = s.on_payload(frame(R"({"op":0,"s":4,"t":"READY","d":{"session_id":"def"}})"));
    EXPECT_TRUE(a.dispatch);
    EXPECT_EQ(a.event, "READY");
    EXPECT_FALSE(s.resume_url());
    EXPECT_EQ(s.target_url("ws://first/?v=1&encoding=json"), "ws://first/?v=1&encoding=json");
    EXPECT_TRUE(log.contains("INFO READY: session=def, user=?"));
}

TEST(GatewaySession, ReadyWithoutSessionIdFailsButKeepsSequence) {
    GatewaySession s("tok", Intents::none());
    EXPECT_ANY_THROW((void)s.on_payload(frame(R"({"op":0,"s":5,"t":"READY","d":{}})")));
    // The sequence has to be stored before the READY data is read; otherwise the throw on the
    // missing session_id would lose the 5.
    EXPECT_EQ(s.sequence(), 5);
}

TEST(GatewaySession, DispatchSequenceAndEventName) {
    GatewaySession s("tok", Intents::none());
    auto a = s.on_payload(frame(R"({"op":0,"s":1,"t":"GUILD_CREATE","d":{"id":"1"}})"));
    EXPECT_TRUE(a.dispatch);
    EXPECT_EQ(a.event, "GUILD_CREATE");
    EXPECT_EQ(a.data, Json({{"id", "1"}}));
    EXPECT_EQ(s.sequence(), 1);

    // A dispatch without s must leave the stored sequence at 1, and one without t still counts as
    // a dispatch, with an empty event name.
    a = s.on_payload(frame(R"({"op":0,"d":null})"));
    EXPECT_TRUE(a.dispatch);
    EXPECT_EQ(a.event, "");
    EXPECT_EQ(s.sequence(), 1);
}

TEST(GatewaySession, HeartbeatCarriesLastSequenceOrNull) {
    GatewaySession s("tok", Intents::none());
    // A heartbeat request from the server is answered at once, not at the next beat. With no
    // sequence seen yet, the value sent is null.
    auto a = s.on_payload(frame(R"({"op":1})"));
    ASSERT_TRUE(a.send);
    EXPECT_EQ(a.send->encode(), R"({"op":1,"d":null})");
    (void)s.on_payload(frame(R"({"op":0,"s":12,"t":"X","d":{}})"));
    EXPECT_EQ(s.heartbeat().encode(), R"({"op":1,"d":12})");
}

TEST(GatewaySession, InvalidSessionWaitsAndClearsOnlyWhenNotResumable) {
    // One row per form of the d value, with the wait in seconds and whether the session survives.
    // Only a real JSON true keeps it: a missing value and the number 1 both count as false.
    struct Row {
        const char* name;
        const char* frame;
        double wait;
        bool kept;
        const char* log;
    };
    const Row rows[] = {
        {"false", R"({"op":9,"d":false})", 6.0, false, "WARNING Invalid session (resumable=False)"},
        {"true", R"({"op":9,"d":true})", 1.0, true, "WARNING Invalid session (resumable=True)"},
        {"missing", R"({"op":9})", 6.0, false, "WARNING Invalid session (resumable=False)"},
        {"not a boolean", R"({"op":9,"d":1})", 6.0, false, "WARNING Invalid session (resumable=False)"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        LogCapture log("corvane.gateway");
        auto s = ready_session();
        auto a = s.on_payload(frame(row.frame));
        ASSERT_TRUE(a.close_after);
        EXPECT_DOUBLE_EQ(a.close_after->count(), row.wait);
        EXPECT_FALSE(a.send);
        // Id, sequence and resume URL stand or fall together; a mix would let a later resume go
        // out with half its data.
        EXPECT_EQ(s.session_id().has_value(), row.kept);
        EXPECT_EQ(s.sequence().has_value(), row.kept);
        EXPECT_EQ(s.resume_url().has_value(), row.kept);
        EXPECT_TRUE(log.contains(row.log));
        auto hello = s.on_payload(frame(R"({"op":10,"d":{"heartbeat_interval":1000}})"));
        // Shows the effect on the next connection: a kept session resumes with opcode 6, a cleared
        // one identifies afresh with opcode 2.
        EXPECT_EQ(hello.send->op, row.kept ? 6 : 2);
    }
}

TEST(GatewaySession, ReconnectClosesAtOnceAndOtherOpcodesAreIgnored) {
    LogCapture log("corvane.gateway");
    GatewaySession s("tok", Intents::none());
    auto a = s.on_payload(frame(R"({"op":7})"));
    ASSERT_TRUE(a.close_after);
    // Zero is a real value here, meaning close without waiting, so the optional must be set; an
    // empty one means do not close.
    EXPECT_EQ(a.close_after->count(), 0.0);
    EXPECT_TRUE(log.contains("INFO Gateway requested reconnect"));

    for (const char* f : {R"({"op":5})", R"({"op":42,"d":{}})", R"({"op":2,"d":{}})"}) {
        SCOPED_TRACE(f);
        auto b = s.on_payload(frame(f));
        // Ignoring a frame means returning an action with nothing set, not throwing, so an opcode
        // without a name such as 42 cannot end the session.
        EXPECT_FALSE(b.send || b.close_after || b.start_heartbeat || b.dispatch);
    }
}

TEST(GatewaySession, HeartbeatLoopStepsAckAndMissedAck) {
    LogCapture log("corvane.gateway");
    GatewaySession s("tok", Intents::none());
    // Starting the loop counts as acknowledged, so the first beat may go out. Each SEND clears the
    // flag and opcode 11 sets it again; a beat that falls due while it is clear gives MISSED_ACK.
    s.heartbeat_started();
    EXPECT_EQ(s.heartbeat_due(true), HeartbeatStep::SEND);
    EXPECT_FALSE(s.acknowledged());
    (void)s.on_payload(frame(R"({"op":11})"));
    EXPECT_TRUE(log.contains("DEBUG Heartbeat ACK received"));
    EXPECT_EQ(s.heartbeat_due(true), HeartbeatStep::SEND);
    EXPECT_EQ(s.heartbeat_due(true), HeartbeatStep::MISSED_ACK);
    EXPECT_TRUE(log.contains("WARNING Missed heartbeat ACK, closing connection to trigger reconnect"));
    // A server-requested heartbeat does not count as an acknowledgement.
    (void)s.on_payload(frame(R"({"op":1})"));
    EXPECT_EQ(s.heartbeat_due(true), HeartbeatStep::MISSED_ACK);
    // Restarting the loop forgives the missed beat.
    s.heartbeat_started();
    // The argument tells whether the connection is still up; with false the loop ends instead of
    // sending.
    EXPECT_EQ(s.heartbeat_due(false), HeartbeatStep::STOP);
    EXPECT_TRUE(log.contains("DEBUG WebSocket disconnected, stopping heartbeat loop"));
}

TEST(GatewaySession, CloseCodeVerdicts) {
    struct Row {
        int code;
        CloseVerdict verdict;
        const char* log;
    };
    const Row rows[] = {
        {4004, CloseVerdict::FATAL, "ERROR Fatal close code 4004 (AUTHENTICATION_FAILED), not reconnecting"},
        {4014, CloseVerdict::FATAL, "ERROR Fatal close code 4014 (DISALLOWED_INTENTS), not reconnecting"},
        {4000, CloseVerdict::RECONNECT, "INFO Gateway closed with code 4000"},
        {4009, CloseVerdict::RECONNECT, "INFO Gateway closed with code 4009"},
        {1000, CloseVerdict::UNKNOWN_RECONNECT, "WARNING Unknown close code 1000, attempting reconnect"},
        {4006, CloseVerdict::UNKNOWN_RECONNECT, "WARNING Unknown close code 4006, attempting reconnect"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.code);
        LogCapture log("corvane.gateway");
        GatewaySession s("tok", Intents::none());
        EXPECT_EQ(s.on_close(row.code), row.verdict);
        // Only a fatal verdict marks the session closed. Codes without an entry, such as 1000 and
        // 4006, still lead to a reconnect, but with a warning.
        EXPECT_EQ(s.closed(), row.verdict == CloseVerdict::FATAL);
        EXPECT_TRUE(log.contains(row.log));
    }
}

TEST(GatewaySession, PresenceAndSentLogs) {
    EXPECT_EQ(GatewaySession::presence("online", std::nullopt, 0).encode(),
              R"({"op":3,"d":{"since":null,"activities":[],"status":"online","afk":false}})");
    // An empty activity name is treated like none, giving an empty list rather than an activity
    // with a blank name.
    EXPECT_EQ(GatewaySession::presence("idle", "", 0).d["activities"], Json::array());
    EXPECT_EQ(GatewaySession::presence("dnd", "chess", 2).d["activities"], Json::parse(R"([{"name":"chess","type":2}])"));

    LogCapture log("corvane.gateway");
    GatewaySession fresh("tok", Intents::none());
    // A resume can be built without any session; the log then shows None for both fields.
    fresh.sent(fresh.resume());
    EXPECT_TRUE(log.contains("INFO Sent RESUME (session=None, seq=None)"));
    auto s = ready_session();
    s.sent(s.identify());
    s.sent(s.resume());
    s.sent(s.heartbeat());
    // The heartbeat was sent after the resume, yet the resume line is still last, so sent() logs
    // nothing for heartbeats.
    EXPECT_EQ(log.lines().back(), "INFO Sent RESUME (session=abc, seq=3)");
    EXPECT_TRUE(log.contains("INFO Sent IDENTIFY"));
}

}  // namespace
}  // namespace corvane
