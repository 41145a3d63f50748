#include "src/core/engine.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/history_messages.hpp"
#include "support/scratch_dir.hpp"
#include "support/stand_ins.hpp"
#include "src/ui/console.hpp"

namespace {

using gravlin::MigrationEngine;
using gravlin::SourceId;
using net::awaitable;
using Json = nlohmann::ordered_json;
using namespace testing_support;

constexpr const char* POST_TIME = "-# 2021-03-04 23:06:07\n";

Json attachment(std::uint64_t id, std::string name, std::string content) {
    return Json{{"id", std::to_string(id)}, {"filename", std::move(name)}, {"content", std::move(content)}};
}

// One text channel "history" with `messages`, and a thread started from message `starter`.
Json history_source(Json messages, std::optional<std::uint64_t> starter = std::nullopt,
                    Json thread_messages = Json::array()) {
    Json channels = Json::array({Json{{"id", std::to_string(CHANNEL)}, {"type", 0}, {"name", "history"},
                                      {"messages", std::move(messages)}}});
    if (starter)
        channels.push_back(Json{{"id", std::to_string(THREAD)}, {"type", 11}, {"name", "Side talk"},
                                {"parent_id", std::to_string(CHANNEL)}, {"starter_message_id", std::to_string(T0 + *starter)},
                                {"messages", std::move(thread_messages)}});
    Json source = source_with(std::move(channels));
    source["users"] = Json::array({Json{{"id", "801"}, {"username", "alice"}, {"global_name", "Alice"}, {"avatar", "abc"}}});
    return source;
}

Json numbered(int from, int to) {
    Json out = Json::array();
    for (int i = from; i <= to; ++i) out.push_back(message(static_cast<std::uint64_t>(i), std::string("m").append(std::to_string(i))));
    return out;
}

class HistoryTest : public ::testing::Test {
protected:
    void use(Json source) { services_ = std::make_unique<StandIns>(std::move(source), target_with(Json::parse(R"([{"name": "copy", "type": 0}])"))); }

    MigrationEngine& engine() {
        if (!engine_) engine_ = std::make_unique<MigrationEngine>(services_->config(), "state.json", console_);
        return *engine_;
    }
    std::string target_id() const { return services_->target_channel("copy")["id"].get<std::string>(); }
    Json posts() const { return services_->corvane().messages(target_id()); }
    std::vector<std::string> texts() const {
        std::vector<std::string> out;
        for (const auto& m : posts()) out.push_back(m["content"].get<std::string>());
        return out;
    }

    template <class F>
    void connected(F body) {
        auto run_all = [&]() -> awaitable<void> {
            auto& e = engine();
            co_await e.start_connections();
            e.is_running = true;
            co_await body(e);
            e.is_running = false;
            co_await e.close_connections();
        };
        net::run(run_all());
    }

    int copy(std::optional<std::uint64_t> after = std::nullopt, std::vector<int>* reports = nullptr,
             std::function<void(int)> on_report = {}) {
        int count = -1;
        connected([&](MigrationEngine& e) -> awaitable<void> {
            MigrationEngine::CountProgress record = [&](int n) -> awaitable<void> {
                if (reports) reports->push_back(n);
                if (on_report) on_report(n);
                co_return;
            };
            count = co_await e.migrate_messages(CHANNEL, target_id(), after, record);
        });
        return count;
    }

    MigrationEngine::HistoryStats analyze(std::vector<int>* reports = nullptr) {
        MigrationEngine::HistoryStats stats;
        connected([&](MigrationEngine& e) -> awaitable<void> {
            MigrationEngine::CountProgress record = [&](int n) -> awaitable<void> {
                if (reports) reports->push_back(n);
                co_return;
            };
            stats = co_await e.analyze_migration(CHANNEL, std::nullopt, record);
        });
        return stats;
    }

    std::optional<std::string> mapped(std::uint64_t n) { return engine().state.get_corvane_message_id(SourceId(T0 + n)); }

    ScratchDir dir_;
    std::unique_ptr<StandIns> services_;
    std::istringstream in_;
    std::ostringstream out_;
    gravlin::ui::Console console_{in_, out_};
    std::unique_ptr<MigrationEngine> engine_;
};

TEST_F(HistoryTest, EmptyChannelCountsZeroAndCopiesNothing) {
    use(history_source(Json::array()));
    std::vector<int> reports;
    EXPECT_EQ(analyze(&reports), (MigrationEngine::HistoryStats{0, 0, 0}));
    EXPECT_EQ(copy(std::nullopt, &reports), 0);
    EXPECT_TRUE(reports.empty());
    EXPECT_TRUE(posts().empty());
}

TEST_F(HistoryTest, TwentyMessagesReportAtTensWhenCountedAndAfterEachWhenCopied) {
    use(history_source(numbered(1, 20)));
    std::vector<int> scan;
    EXPECT_EQ(analyze(&scan).messages, 20);
    EXPECT_EQ(scan, (std::vector<int>{10, 20}));

    std::vector<int> copied;
    EXPECT_EQ(copy(std::nullopt, &copied), 20);
    ASSERT_EQ(copied.size(), 20u);
    EXPECT_EQ(copied.back(), 20);
    const auto t = texts();
    ASSERT_EQ(t.size(), 20u);
    EXPECT_EQ(t.front(), std::string(POST_TIME) + "m1");
    EXPECT_EQ(t.back(), std::string(POST_TIME) + "m20");
    // Every post is mapped to what the target holds, and the channel's last time is kept.
    for (int i = 1; i <= 20; ++i) EXPECT_EQ(mapped(static_cast<std::uint64_t>(i)), posts()[i - 1]["id"].get<std::string>());
    EXPECT_EQ(engine().state.last_message_timestamps().size(), 1u);
}

TEST_F(HistoryTest, ThreadIsCopiedInlineBetweenMarkersAndNotCounted) {
    use(history_source(numbered(1, 2), 1, Json::array({message(101, "t1"), message(102, "t2"), message(103, "t3")})));
    const auto stats = analyze();
    EXPECT_EQ(stats, (MigrationEngine::HistoryStats{5, 1, 0}));
    EXPECT_EQ(copy(), 2);
    const std::string p = POST_TIME;
    EXPECT_EQ(texts(), (std::vector<std::string>{p + "m1", "> <<< THREAD: **Side talk** >>>", p + "t1", p + "t2",
                                                 p + "t3", "> <<< END OF THREAD >>>", p + "m2"}));
    EXPECT_TRUE(mapped(102));
    // Thread messages keep their time under the thread's own id.
    EXPECT_TRUE(engine().state.last_message_timestamps().contains(std::to_string(THREAD)));
}

TEST_F(HistoryTest, MessagesFromTheStartPointOnAreCopiedAndNothingEarlier) {
    use(history_source(numbered(1, 5)));
    EXPECT_EQ(copy(T0 + 3 - 1), 3);
    EXPECT_EQ(texts().front(), std::string(POST_TIME) + "m3");
    EXPECT_FALSE(mapped(2));
}

TEST_F(HistoryTest, ForwardIsUnpackedAndItsReferenceNeverBecomesAReply) {
    const Json snapshot = Json::array({Json{{"message", {{"content", "Forwarded text"},
                                                         {"attachments", Json::array({attachment(7001, "image.png", "PNGDATA")})}}}}});
    Json messages = Json::array({
        message(1, "original"),
        message(2, "", {{"message_reference", {{"type", 1}, {"message_id", std::to_string(T0 + 1)}}},
                        {"message_snapshots", snapshot}}),
        message(3, "", {{"message_reference", {{"type", 1}, {"message_id", std::to_string(T0 + 1)}}},
                        {"message_snapshots", Json::array({Json{{"message", {{"content", "just text"}}}}})}}),
    });
    use(history_source(messages));
    EXPECT_EQ(analyze().attachments, 0);  // snapshot files are not the message's own
    EXPECT_EQ(copy(), 3);
    const auto p = posts();
    ASSERT_EQ(p.size(), 3u);
    // With the image: by the bot, the file uploaded, and no reply link to what it forwarded.
    EXPECT_EQ(p[1]["content"], std::string(POST_TIME) + "-# -->*forwarded*\n-# \u00b7 Alice\n>>> Forwarded text");
    ASSERT_EQ(p[1]["attachments"].size(), 1u);
    EXPECT_EQ(services_->corvane().attachment_bytes(p[1]["attachments"][0]["id"].get<std::string>()), "PNGDATA");
    EXPECT_FALSE(p[1].contains("message_reference"));
    // Text only: through the webhook, still no reply link.
    EXPECT_EQ(p[2]["content"], std::string(POST_TIME) + "-# -->*forwarded*\n>>> just text");
    EXPECT_FALSE(p[2].contains("message_reference"));
    EXPECT_TRUE(p[2].contains("webhook_id"));
}

TEST_F(HistoryTest, BlankCountsMessagesThatWouldPostNothingThreadsIncluded) {
    const auto forward = [](Json snapshot) {
        return Json{{"message_reference", {{"type", 1}, {"message_id", std::to_string(T0 + 1)}}},
                    {"message_snapshots", Json::array({Json{{"message", std::move(snapshot)}}})}};
    };
    Json messages = Json::array({
        message(1, "text"),
        message(2, "", {{"attachments", Json::array({attachment(7001, "a.txt", "A")})}}),
        message(3, "", forward({{"content", "forwarded text"}})),
        message(4, "", forward({{"content", ""}, {"attachments", Json::array({attachment(7002, "b.png", "B")})}})),
        message(5, ""),  // blank
        message(6, "", forward({{"content", ""}})),  // blank: the forward carries nothing either
    });
    use(history_source(messages, 1, Json::array({message(10, ""), message(11, "in the thread")})));
    EXPECT_EQ(analyze(), (MigrationEngine::HistoryStats{.messages = 8, .threads = 1, .attachments = 1, .blank = 3}));
}

TEST_F(HistoryTest, ReplyIsLinkedOnlyToAMessageCopiedBefore) {
    auto reply_to = [](std::uint64_t n) { return Json{{"message_reference", {{"type", 0}, {"message_id", std::to_string(T0 + n)}}}}; };
    use(history_source(Json::array({message(1, "first"), message(2, "answer", reply_to(1)),
                                    message(3, "to the future", reply_to(4)), message(4, "later")})));
    // Started after message 1: its answer finds nothing to link to.
    copy(T0 + 1);
    for (const auto& m : posts()) EXPECT_FALSE(m.contains("message_reference")) << m["content"];
    // A full copy maps message 1 first, so its answer links to that copy.
    copy();
    const auto p = posts();
    ASSERT_EQ(p.size(), 7u);
    EXPECT_EQ(p[4]["content"], std::string(POST_TIME) + "-# \u00b7 Alice\nanswer");
    EXPECT_EQ(p[4]["message_reference"]["message_id"], p[3]["id"]);
    // Message 3 answers message 4, which only the first run had copied before it.
    EXPECT_EQ(p[5]["message_reference"]["message_id"], p[2]["id"]);
}

TEST_F(HistoryTest, FailedDownloadLeavesTheFileOutAndTheMessageIsStillPosted) {
    use(history_source(Json::array({message(1, "one"), message(2, "two", {{"attachments", Json::array({attachment(7002, "a.txt", "A"), attachment(7003, "b.txt", "B")})}})})));
    // Message 2's page is read already; its first file vanishes before it is downloaded.
    auto drop_first_file = [this](int) {
        for (auto& m : services_->discord().store().channel(CHANNEL)->messages)
            if (m.id == T0 + 2) m.attachments.front().id = 1;
    };
    EXPECT_EQ(copy(std::nullopt, nullptr, drop_first_file), 2);
    const auto p = posts();
    ASSERT_EQ(p.size(), 2u);
    ASSERT_EQ(p[1]["attachments"].size(), 1u);
    EXPECT_EQ(p[1]["attachments"][0]["filename"], "b.txt");
}

TEST_F(HistoryTest, AFailingPostIsPrintedAndCountedButNotMapped) {
    use(history_source(Json::array({message(1, "refused"), message(2, "fine")})));
    // A text too long no longer fails (it is split): the service refuses the first post instead.
    services_->corvane().faults().fail({1, "POST", "/webhooks/{webhook_id}/{token}"}, 400);
    EXPECT_EQ(copy(), 2);
    EXPECT_FALSE(mapped(1));
    EXPECT_TRUE(mapped(2));
    EXPECT_NE(out_.str().find("Failed to copy message: "), std::string::npos);
}

// What went wrong on the way without failing a message is printed in the order it happened,
// and the message still counts as copied: a post by the bot because the channel's webhook could
// not be had, the refused later part of a long text.
TEST_F(HistoryTest, WhatWentWrongOnTheWayIsPrintedAndTheMessageStillCountsWithItsPartLeftForLater) {
    use(history_source(Json::array({message(1, std::string(1500, 'a') + "\n" + std::string(1500, 'b')),
                                    message(2, "short")})));
    services_->corvane().faults().fail({-1, "GET", "/channels/{channel_id}/webhooks"}, 403);
    services_->corvane().faults().fail({1, "POST", "/channels/{channel_id}/messages", 2}, 400);
    EXPECT_EQ(copy(), 2);
    EXPECT_TRUE(mapped(1));
    EXPECT_TRUE(mapped(2));
    const auto& report = engine().last_report;
    EXPECT_EQ(report.created, 2);
    // The refused part is named, and waits for the next copy: its message is unfinished.
    ASSERT_EQ(report.failures.size(), 1u);
    EXPECT_EQ(report.failures[0].reason.rfind("part 2 of 2: ", 0), 0u) << report.failures[0].reason;
    EXPECT_TRUE(engine().state.unfinished_message(SourceId(T0 + 1)).has_value());

    std::vector<std::string> lines;
    std::istringstream printed(out_.str());
    for (std::string line; std::getline(printed, line);) lines.push_back(line.substr(0, line.find(": ") + 2));
    const std::string no_webhook = "Failed to manage webhook for channel " + target_id() + ": ";
    EXPECT_EQ(lines, (std::vector<std::string>{no_webhook, "Failed to copy part 2 of 2 of a long message: ", no_webhook}))
        << out_.str();
}

TEST_F(HistoryTest, AThreadThatCannotBeReadFailsOnlyItsParent) {
    use(history_source(numbered(1, 2), 1, numbered(101, 101)));
    // The parent's history is one short page; the next page asked for is the thread's.
    services_->discord().faults().fail({1, "GET", "/channels/{channel_id}/messages", 2}, 404);
    EXPECT_EQ(copy(), 1);
    EXPECT_TRUE(mapped(1));  // posted and mapped before its thread failed
    EXPECT_EQ(texts(), (std::vector<std::string>{std::string(POST_TIME) + "m1", "> <<< THREAD: **Side talk** >>>",
                                                 std::string(POST_TIME) + "m2"}));
}

TEST_F(HistoryTest, CopyingTwicePostsTwiceAndMapsTheSecondCopies) {
    use(history_source(numbered(1, 3)));
    copy();
    copy();
    const auto p = posts();
    ASSERT_EQ(p.size(), 6u);
    EXPECT_EQ(mapped(1), p[3]["id"].get<std::string>());
    // One webhook for the channel, adopted by the second run's new bot.
    EXPECT_EQ(services_->corvane().webhooks(target_id()).size(), 1u);
}

TEST_F(HistoryTest, PostTimeIsUtcWhateverTheMachineZone) {
    const char* old = std::getenv("TZ");
    const std::string saved = old ? old : "";
    ::setenv("TZ", "GRV-14", 1);  // UTC+14 (POSIX form, no zone files needed): another calendar day
    ::tzset();
    use(history_source(numbered(1, 1)));
    copy();
    if (old) ::setenv("TZ", saved.c_str(), 1); else ::unsetenv("TZ");
    ::tzset();
    EXPECT_EQ(texts(), (std::vector<std::string>{std::string(POST_TIME) + "m1"}));
    // The stored time says UTC and must be UTC: a continued copy reads it back.
    const auto* stored = engine().state.last_message_timestamps().find(std::to_string(CHANNEL));
    ASSERT_TRUE(stored);
    EXPECT_EQ(*stored, "2021-03-04T23:06:07.000+00:00");
}

TEST_F(HistoryTest, InterruptedCopyResumesFromTheFirstUnmappedMessageWithoutGaps) {
    use(history_source(numbered(1, 5)));
    EXPECT_EQ(copy(std::nullopt, nullptr, [this](int n) { if (n == 2) engine().stop(); }), 2);
    EXPECT_EQ(posts().size(), 2u);
    std::uint64_t first_unmapped = 1;
    while (mapped(first_unmapped)) ++first_unmapped;
    EXPECT_EQ(copy(T0 + first_unmapped - 1), 3);
    std::vector<std::string> expected;
    for (int i = 1; i <= 5; ++i) expected.push_back(std::string(POST_TIME) + std::string("m").append(std::to_string(i)));
    EXPECT_EQ(texts(), expected);
}

TEST_F(HistoryTest, ALongMessageIsSplitAndMapsToItsFirstPost) {
    std::string long_text = std::string(1500, 'a') + "\n" + std::string(1500, 'b');
    use(history_source(Json::array({message(1, long_text), message(2, "next")})));
    EXPECT_EQ(copy(), 2);
    const auto p = posts();
    ASSERT_EQ(p.size(), 3u);
    EXPECT_EQ(p[0]["content"], std::string(POST_TIME) + std::string(1500, 'a'));
    EXPECT_EQ(p[1]["content"], std::string(1500, 'b'));
    EXPECT_EQ(p[1]["author"]["username"], "Alice (via Discord)");
    EXPECT_EQ(mapped(1), p[0]["id"].get<std::string>());
    EXPECT_EQ(mapped(2), p[2]["id"].get<std::string>());
}

// Joins and pins one after the other share a dim post by the bot, each mapped to it; thread
// notices are not posted; a pin's reference is no reply link.
TEST_F(HistoryTest, SystemMessagesShareADimPostAndThreadNoticesAreLeftOut) {
    auto kind = [](int type, Json extra = Json::object()) {
        extra["type"] = type;
        return extra;
    };
    const Json pin_ref{{"type", 0}, {"message_id", std::to_string(T0 + 3)}};
    use(history_source(Json::array({message(1, "", kind(7)), message(2, "", kind(8)), message(3, "hello"),
                                    message(4, "", kind(6, {{"message_reference", pin_ref}})),
                                    message(5, "Side talk", kind(18, {{"message_reference", pin_ref}})),
                                    message(6, "", kind(63))}),
                       3, Json::array({message(10, "", kind(21, {{"message_reference", pin_ref}})),
                                       message(11, "in the thread")})));
    EXPECT_EQ(analyze().messages, 6);  // 1, 2, 3, 4, 6 and the thread's reply
    EXPECT_EQ(copy(), 5);
    const auto p = posts();
    const std::string bot_line = "-# 2021-03-04 23:06:07 \u00b7 ";
    EXPECT_EQ(texts(), (std::vector<std::string>{
                           bot_line + "Alice joined the server.\n" + bot_line + "Alice boosted the server.",
                           std::string(POST_TIME) + "hello",
                           "> <<< THREAD: **Side talk** >>>",
                           std::string(POST_TIME) + "in the thread",
                           "> <<< END OF THREAD >>>",
                           bot_line + "Alice pinned a message.",
                           bot_line + "Alice: system message (type 63).",
                       }));
    ASSERT_EQ(p.size(), 7u);
    EXPECT_FALSE(p[0].contains("webhook_id"));
    EXPECT_FALSE(p[5].contains("message_reference"));
    EXPECT_EQ(mapped(1), p[0]["id"].get<std::string>());
    EXPECT_EQ(mapped(2), p[0]["id"].get<std::string>());
    EXPECT_EQ(mapped(4), p[5]["id"].get<std::string>());
    EXPECT_FALSE(mapped(5));
    EXPECT_FALSE(mapped(10));
}

// Killed after posting but before recording: a continued copy knows a shared notice post and
// the first post of a long message as the tool's, and adopts them instead of posting again.
TEST_F(HistoryTest, AContinuedCopyAdoptsANoticeAndASplitMessageLeftUnrecorded) {
    const Json join{{"type", 7}}, pin{{"type", 6}};
    use(history_source(Json::array({message(1, "hello"), message(2, "", join), message(3, "", pin),
                                    message(4, std::string(1500, 'a') + "\n" + std::string(1500, 'b'))})));
    ASSERT_EQ(copy(), 4);
    const auto copied = posts();
    ASSERT_EQ(copied.size(), 4u);  // hello, the notice, the long message in two
    engine_.reset();
    {
        // What the kill left: the posts, and of the mappings only the first message's.
        std::ifstream in("state.json");
        Json state = Json::parse(in);
        for (int n : {2, 3, 4}) state["messages"].erase(std::to_string(T0 + n));
        std::ofstream("state.json") << state.dump(4);
    }
    std::optional<int> count;
    connected([&](MigrationEngine& e) -> awaitable<void> {
        std::optional<discord::Message> oldest;
        oldest = co_await e.discord_reader.get_first_message(CHANNEL);
        const auto from = e.continue_point(CHANNEL, *oldest);
        if (from) count = co_await e.continue_messages(CHANNEL, target_id(), *from);
    });
    ASSERT_TRUE(count);
    EXPECT_EQ(posts(), copied) << "nothing is posted twice";
    EXPECT_EQ(mapped(2), copied[1]["id"].get<std::string>());
    EXPECT_EQ(mapped(3), copied[1]["id"].get<std::string>());
    EXPECT_EQ(mapped(4), copied[2]["id"].get<std::string>());
}

}  // namespace
