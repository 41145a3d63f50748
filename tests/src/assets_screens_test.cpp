// Menu entries 2, 3, 4 and 7 driven through the whole shell on scripted input.
#include <gtest/gtest.h>

#include "support/shell.hpp"
#include "tests/corvane/support/log_capture.hpp"

namespace {

using Json = nlohmann::ordered_json;
using namespace testing_support;

// The small source with two roles, an emoji and a sticker, and a private channel in Cat A.
Json source_with_assets() {
    // The counts in the tests below rest on this source: with staff it gives 2 categories and 5
    // channels, two roles to copy, one emoji and one sticker.
    Json source = small_source();
    Json& g = source["guilds"][0];
    // 900 is the @everyone role, which the target has already, so it is not among the roles
    // copied.
    g["roles"] = Json::parse(R"([{"id": "900", "name": "@everyone"},
        {"id": "930", "name": "Admin", "permissions": "8"}, {"id": "931", "name": "Member"}])");
    g["emojis"] = Json::parse(R"([{"id": "940", "name": "party"}])");
    g["stickers"] = Json::parse(R"([{"id": "950", "name": "wave", "format_type": 1}])");
    // 1024 is the bit for viewing a channel: @everyone is denied it and Admin is given it back, so
    // staff is private and has two overwrites to copy.
    g["channels"].push_back(Json::parse(R"({"id": "925", "type": 0, "name": "staff", "parent_id": "910",
        "permission_overwrites": [{"id": "900", "type": 0, "allow": "0", "deny": "1024"},
                                  {"id": "930", "type": 0, "allow": "1024", "deny": "0"}]})"));
    return source;
}

class AssetScreens : public ::testing::Test, protected ShellOnStandIns {
protected:
    AssetScreens() : ShellOnStandIns(source_with_assets()) {}

    // Counts @everyone too, so a target without copied roles gives 1.
    std::size_t target_roles() { return services.corvane().roles(COMMUNITY_ID).size(); }
};

TEST_F(AssetScreens, BackAtTheFirstPromptConnectsNothing) {
    // Each input opens a screen, goes back at its first prompt and quits, so the menu shows twice.
    for (const char* input : {"2\nb\nQ\n", "3\nb\nQ\n", "4\nb\nQ\n", "7\nb\nQ\n"}) {
        SCOPED_TRACE(input);
        auto out = run(input);
        EXPECT_EQ(count(out, "Main Menu"), 2) << out;
        EXPECT_EQ(out.find("Error"), std::string::npos) << out;
        EXPECT_FALSE(ran_writer_bot_open);
        EXPECT_FALSE(ran_engine_running);
    }
    EXPECT_EQ(target_roles(), 1u) << "only @everyone";
}

TEST_F(AssetScreens, RolesThenPermissionsMakeThePrivateChannelPrivate) {
    // One session copies the structure (1 and two Enters) and then the roles (2, then 1).
    auto out = run("1\n\n\n2\n1\nQ\n");
    EXPECT_NE(out.find("Starting Role Migration..."), std::string::npos) << out;
    EXPECT_EQ(out.find("already in state cache"), std::string::npos) << "nothing mapped: no question";
    EXPECT_NE(out.find("Role migration complete!"), std::string::npos) << out;
    // @everyone plus the copied Admin and Member.
    EXPECT_EQ(target_roles(), 3u);

    // A new run still knows the channels and roles mapped by the last one: 2 categories and 5
    // channels make 7 items, and the 2 overwrites written are those of staff, one for @everyone
    // and one for Admin.
    out = run("2\n2\n\nQ\n");
    EXPECT_NE(out.find("Ready to sync permissions for 7 items (2 categories, 5 channels)."), std::string::npos) << out;
    EXPECT_NE(out.find("Permission overwrites: 2 written"), std::string::npos) << out;
    EXPECT_NE(out.find("Permission synchronization complete!"), std::string::npos) << out;
    EXPECT_EQ(services.target_channel("staff")["permission_overwrites"].size(), 2u);
    EXPECT_FALSE(ran_writer_bot_open);

    // Everything is mapped now: F makes every role again.
    out = run("2\n1\nF\nQ\n");
    EXPECT_NE(out.find("2 role(s) already in state cache."), std::string::npos) << out;
    EXPECT_NE(out.find("already copied"), std::string::npos);
    // F adds copies and removes nothing: 3 roles and 2 new ones.
    EXPECT_EQ(target_roles(), 5u);
}

TEST_F(AssetScreens, PermissionsWithNothingMappedFinishAtOnce) {
    // Without a structure copy first, no channel has a counterpart on the target, and the screen
    // must still reach its closing line.
    auto out = run("2\n2\n\nQ\n");
    EXPECT_NE(out.find("Ready to sync permissions for 0 items (0 categories, 0 channels)."), std::string::npos) << out;
    EXPECT_NE(out.find("Permission synchronization complete!"), std::string::npos) << out;
}

TEST_F(AssetScreens, EmojisCountOnlyTheChosenKindAsAlreadyCopied) {
    auto out = run("3\n1\nQ\n");
    EXPECT_NE(out.find("Migration complete!"), std::string::npos) << out;
    // Only the emoji is mapped: choosing stickers asks nothing.
    out = run("3\n2\nQ\n");
    EXPECT_EQ(out.find("already in state cache"), std::string::npos) << out;
    EXPECT_EQ(services.corvane().stickers(COMMUNITY_ID).size(), 1u);
    // Both kinds are mapped by now, the emoji and the sticker, so option 3 counts 2; B at that
    // question goes back before a copy starts.
    out = run("3\n3\nB\nQ\n");
    EXPECT_NE(out.find("2 item(s) already in state cache."), std::string::npos) << out;
    EXPECT_EQ(out.find("Starting Migration..."), std::string::npos);
}

TEST_F(AssetScreens, MetadataOfAServerWithoutImages) {
    auto out = run("4\n4\nQ\n");
    EXPECT_NE(out.find("Discord Server Metadata"), std::string::npos) << out;
    // The source has no icon and no banner: one NOT FOUND for each, and one [SKIP] for each below.
    EXPECT_EQ(count(out, "NOT FOUND"), 2) << out;
    EXPECT_NE(out.find("Server Name [DONE]\nServer Icon [SKIP]\nServer Banner [SKIP]\nServer metadata sync finished!"),
              std::string::npos) << out;
}

TEST_F(AssetScreens, ARefusedNameUpdateShowsItsReasonUnderItsLine) {
    services.corvane().faults().fail({1, "PATCH", "/guilds/{guild_id}"}, 403);
    auto out = run("4\n1\nQ\n");
    // The name line reads [DONE] even for a refused update, so the indented reason and the failed
    // count are what tell a refusal from a success.
    EXPECT_NE(out.find("Server Name [DONE]\n  403 INJECTED_FAILURE: Injected failure\nServer metadata sync finished!\n"
                       "Summary: 0 created, 0 skipped, 1 failed.\n"),
              std::string::npos) << out;
}

TEST_F(AssetScreens, DangerZoneAsksTwiceWithoutDefaultAndStartsNothingOnNo) {
    // Cleared so that the loop below sees only requests made by the next run.
    services.corvane().requests().clear();
    auto out = run("7\n3\n\nn\nQ\n");
    EXPECT_NE(out.find("Managed roles (including the bot's own role) and @everyone are automatically protected."),
              std::string::npos) << out;
    EXPECT_EQ(count(out, "Are you absolutely sure?"), 2) << "Enter is refused and the question repeats";
    EXPECT_EQ(out.find("Last chance"), std::string::npos) << out;
    // Start-up validation is the only Corvane traffic: the screen itself started no writer.
    for (const auto& r : services.corvane().requests().entries()) EXPECT_NE(r.method, "DELETE");

    // y passes the first question; Enter is refused at the second, which is asked again and then
    // declined with n.
    out = run("7\n1\ny\n\nn\nQ\n");
    EXPECT_EQ(count(out, "Last chance – this cannot be undone. Continue?"), 2) << out;
    EXPECT_EQ(services.target_channels().size(), 0u);  // empty target: nothing was there anyway
    EXPECT_EQ(out.find("Done."), std::string::npos);
}

TEST_F(AssetScreens, DangerZoneDeletesAndReportsCounts) {
    run("1\n\n\n3\n3\nQ\n");  // structure, then emojis and stickers
    // Stops here when the set-up failed, because the deletion count below rests on these 7 (2
    // categories and 5 channels).
    ASSERT_EQ(services.target_channels().size(), 7u);
    auto out = run("7\n1\ny\ny\nQ\n");
    EXPECT_NE(out.find("7 channels/categories deleted.\nDone."), std::string::npos) << out;
    out = run("7\n4\ny\ny\nQ\n");
    EXPECT_NE(out.find("1 emojis deleted.\n1 stickers deleted.\nDone."), std::string::npos) << out;
    out = run("7\n3\ny\ny\nQ\n");
    // No roles were copied in this test, so the target has only the protected @everyone and
    // nothing is deleted.
    EXPECT_NE(out.find("0 roles deleted.\nDone."), std::string::npos) << out;
    EXPECT_FALSE(ran_writer_bot_open);

    // A failure of the whole operation is reported and the writer is closed all the same.
    services.corvane().faults().fail({-1, "GET", "/guilds/{guild_id}/channels"}, 403);
    out = run("7\n2\ny\ny\nQ\n");
    EXPECT_NE(out.find("Error: "), std::string::npos) << out;
    EXPECT_FALSE(ran_writer_bot_open);
}

// What every copy screen prints after its closing line: the counts, and the failures when any.
TEST_F(AssetScreens, EveryCopyScreenEndsWithItsReport) {
    struct Row {
        const char* name;
        const char* input;
        const char* closing;  // the screen's own closing line, then the report
    };
    // The last Enter of the repeated emoji row answers the already-copied question with its
    // default, which skips the one emoji. Metadata updates the name and skips the missing icon and
    // banner, hence 1 updated and 2 skipped; the other rows expect a summary without an updated
    // count.
    const Row rows[] = {
        // In this order on one target: permissions need the channels and roles copied before.
        {"structure", "1\n\n\n", "Server Template cloned!\nSummary: 7 created, 0 skipped, 0 failed.\n"},
        {"roles", "2\n1\n", "Role migration complete!\nSummary: 2 created, 0 skipped, 0 failed.\n"},
        {"permissions", "2\n2\n\n", "Permission synchronization complete!\nSummary: 2 created, 0 skipped, 0 failed.\n"},
        {"emojis and stickers", "3\n3\n", "Migration complete!\nSummary: 2 created, 0 skipped, 0 failed.\n"},
        {"emojis again: all present", "3\n1\n\n", "Migration complete!\nSummary: 0 created, 1 skipped, 0 failed.\n"},
        {"metadata", "4\n4\n", "Server metadata sync finished!\nSummary: 0 created, 1 updated, 2 skipped, 0 failed.\n"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto out = run(std::string(row.input) + "Q\n");
        EXPECT_NE(out.find(row.closing), std::string::npos) << out;
        EXPECT_EQ(out.find("could not be copied"), std::string::npos) << out;
    }
}

TEST_F(AssetScreens, RoleCopyWithFailuresListsThemInYellowAndInTheLog) {
    // Two refusals, one for each role; the first run uses both up, so the second run succeeds with
    // no reset.
    services.corvane().faults().fail({2, "POST", "/guilds/{guild_id}/roles"}, 403);
    // Has to be set up before run(), whose log lines are checked below.
    corvane::testing::LogCapture log("src.core.engine");
    const auto shown = run("2\n1\nQ\n");
    const std::string reason = "403 INJECTED_FAILURE: Injected failure";
    // The closing line stays as it was; the report follows it (its colours: ReportView tests).
    EXPECT_NE(shown.find("Role migration complete!\nSummary: 0 created, 0 skipped, 2 failed.\n"
                         "2 item(s) could not be copied:\n"
                         "  - role Admin: " + reason + "\n"
                         "  - role Member: " + reason + "\n"),
              std::string::npos) << shown;
    EXPECT_TRUE(log.contains("INFO Copy report: 0 created, 0 skipped, 2 failed"));
    EXPECT_TRUE(log.contains("INFO Not copied: role Admin: " + reason));
    EXPECT_TRUE(log.contains("INFO Not copied: role Member: " + reason));

    // Run again without the fault: what failed is created now, and nothing is reported as failed.
    const auto again = run("2\n1\nQ\n");
    // A failed role is not recorded as copied, so the same input meets no already-copied question
    // and makes both roles.
    EXPECT_NE(again.find("Role migration complete!\nSummary: 2 created, 0 skipped, 0 failed.\n"), std::string::npos)
        << again;
    EXPECT_EQ(again.find("could not be copied"), std::string::npos) << again;
}

}  // namespace
