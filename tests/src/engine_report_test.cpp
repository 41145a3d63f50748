// What the engine's copy operations leave in last_report: created, skipped and each failed
// item with the service's reason, also for failures that only the writer saw.
#include "src/core/engine.hpp"

#include <gtest/gtest.h>

#include "support/engine_fixture.hpp"
#include "support/history_messages.hpp"

namespace {

using gravlin::CopyFailure;
using gravlin::MigrationEngine;
using net::awaitable;
using Json = nlohmann::ordered_json;
using namespace testing_support;

// "history": message 1 starts the thread "Side talk"; message 2 is too long to be posted: the
// tool splits a text at 2,000 characters, and this target takes no more than 1,000.
Json history_source() {
    Json channels = Json::array(
        {Json{{"id", std::to_string(CHANNEL)}, {"type", 0}, {"name", "history"},
              {"messages", Json::array({message(1, "one"), message(2, std::string(2100, 'x')), message(3, "three")})}},
         Json{{"id", std::to_string(THREAD)}, {"type", 11}, {"name", "Side talk"}, {"parent_id", std::to_string(CHANNEL)},
              {"starter_message_id", std::to_string(T0 + 1)}, {"messages", Json::array({message(101, "inside")})}}});
    Json source = source_with(std::move(channels));
    source["users"] = Json::array({Json{{"id", "801"}, {"username", "alice"}, {"global_name", "Alice"}}});
    return source;
}

class HistoryReport : public ::testing::Test, protected EngineOnStandIns {
protected:
    HistoryReport()
        : EngineOnStandIns(history_source(), target_with(Json::parse(R"([{"name": "copy", "type": 0}])")),
                           narrow_target()) {}

    static sandbox::corvane::Options narrow_target() {
        sandbox::corvane::Options options;
        options.max_content_length = 1000;
        return options;
    }
};

TEST_F(HistoryReport, NamesEachMessageThatFailedByIdAndAuthor) {
    // The parent's history is one short page; the next page asked for is the thread's.
    services_.discord().faults().fail({1, "GET", "/channels/{channel_id}/messages", 2}, 404);
    int count = -1;
    connected(
        [&](MigrationEngine& e) -> awaitable<void> {
            count = co_await e.migrate_messages(CHANNEL, services_.target_channel("copy")["id"].get<std::string>());
        },
        true);
    const auto& report = engine().last_report;
    EXPECT_EQ(count, 2);
    // Message 1 was posted before its thread failed, message 2 never was.
    EXPECT_EQ(report.created, 2);
    EXPECT_EQ(report.skipped, 0);
    ASSERT_EQ(report.failed(), 2);
    EXPECT_EQ(report.failures[0].item, "message " + std::to_string(T0 + 1) + " (Alice)");
    EXPECT_NE(report.failures[0].reason.find("404"), std::string::npos) << report.failures[0].reason;
    EXPECT_EQ(report.failures[1].item, "message " + std::to_string(T0 + 2) + " (Alice)");
    // The writer's containment printed the service's own words; the report carries the same.
    const std::string printed_line = "Failed to copy message: " + report.failures[1].reason;
    EXPECT_NE(report.failures[1].reason.find("400"), std::string::npos) << report.failures[1].reason;
    EXPECT_NE(printed().find(printed_line), std::string::npos) << printed();
}

TEST_F(HistoryReport, NamesAThreadMarkerThatFailed) {
    // The opening marker is the bot's first post; message 1 went out through the webhook.
    services_.corvane().faults().fail({1, "POST", "/channels/{channel_id}/messages"}, 403);
    connected(
        [&](MigrationEngine& e) -> awaitable<void> {
            [[maybe_unused]] int count = 0;
            count = co_await e.migrate_messages(CHANNEL, services_.target_channel("copy")["id"].get<std::string>());
        },
        true);
    const auto& report = engine().last_report;
    ASSERT_EQ(report.failed(), 2);
    EXPECT_EQ(report.failures[0].item, "opening marker of thread 'Side talk'");
    EXPECT_EQ(report.failures[0].reason, "403 INJECTED_FAILURE: Injected failure");
    EXPECT_EQ(report.failures[1].item, "message " + std::to_string(T0 + 2) + " (Alice)");
}

class StructureReport : public ::testing::Test, protected EngineOnStandIns {};

// One refused item does not end the structure copy: it is named with the service's reason, the
// rest is made (a channel of a refused category at the top level), and the next copy makes it.
TEST_F(StructureReport, ARefusedItemIsNamedAndTheCopyGoesOn) {
    services_.corvane().faults().fail({1, "POST", "/guilds/{guild_id}/channels", 2}, 403);
    connected([&](MigrationEngine& e) -> awaitable<void> { co_await e.migrate_channels(); }, true);
    const auto& report = engine().last_report;
    EXPECT_EQ(report.created, 5);
    EXPECT_EQ(report.failures,
              (std::vector<CopyFailure>{{"category Cat B", "403 INJECTED_FAILURE: Injected failure"}}));
    EXPECT_EQ(services_.target_channel("beta").value("parent_id", Json()), Json());

    // The next copy starts a new report: the category is made and its channel moved under it.
    connected([&](MigrationEngine& e) -> awaitable<void> { co_await e.migrate_channels(); }, true);
    EXPECT_EQ(engine().last_report.created, 1);
    EXPECT_EQ(engine().last_report.updated, 1);
    EXPECT_TRUE(engine().last_report.failures.empty());
    EXPECT_EQ(services_.target_channel("beta")["parent_id"], services_.target_channel("Cat B")["id"]);
}

class NamelessSource : public ::testing::Test, protected EngineOnStandIns {
protected:
    NamelessSource() : EngineOnStandIns(source_with(Json::parse(R"([{"id": "950", "name": "", "type": 0}])"))) {}
};

TEST_F(NamelessSource, ANamelessChannelIsMadeUnderANameOfItsOwn) {
    connected([&](MigrationEngine& e) -> awaitable<void> { co_await e.migrate_channels(); }, true);
    EXPECT_TRUE(engine().last_report.failures.empty());
    EXPECT_EQ(services_.target_channel("unnamed-950")["type"], 0);
}

}  // namespace
