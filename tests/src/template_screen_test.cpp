// Menu entry 1 and the start-up validation, driven through the whole shell on scripted input.
#include <gtest/gtest.h>
#include <unistd.h>

#include "support/shell.hpp"

namespace {

using Json = nlohmann::ordered_json;
using namespace testing_support;

// GoogleTest builds a new fixture object for each test, so each one begins with its own scratch
// folder, a valid saved configuration, freshly seeded services and no state.json.
class Screens : public ::testing::Test, protected ShellOnStandIns {};

TEST_F(Screens, ValidStartUpShowsBothNamesAndPrintsNoProblem) {
    auto out = run("\n");
    EXPECT_NE(out.find("Discord Server: \"Source Server\"\nCorvane Community: \"Target Community\"\n"),
              std::string::npos) << out;
    EXPECT_NE(out.find("(6) Configuration [VALID]"), std::string::npos);
    // The problem lines that ValidationOutcomes expects all contain "validation", so the absence
    // of this one word rules out every one of them.
    EXPECT_EQ(out.find("validation"), std::string::npos) << out;
    EXPECT_EQ(out.find("timed out"), std::string::npos) << out;
    EXPECT_FALSE(ran_writer_bot_open) << "Exit closes the bot that validation left running";
}

// Each row overwrites the saved configuration and starts the shell anew. Guild 901 and community
// 1200000000000000002 are seeded with the bot outside them, so with good tokens only the id check
// fails. With placeholder tokens just the two token problems are expected, and no line about the
// ids.
TEST_F(Screens, ValidationOutcomes) {
    struct Row {
        const char* name;
        const char* discord_token;
        const char* server;
        const char* corvane_token;
        const char* community;
        std::vector<const char*> lines;  // in this order
    };
    const std::vector<Row> rows{
        {"placeholders", "YOUR_DISCORD_TOKEN", "000000000000000000", "YOUR_CORVANE_TOKEN", "000000000000000000",
         {"Discord Token validation failed (Invalid Token).",
          "Corvane bot token validation timed out after 10 seconds."}},
        {"hidden server", DISCORD_TOKEN, "901", CORVANE_TOKEN, COMMUNITY_ID,
         {"Discord Server ID validation failed (Invalid/Inaccessible ID)."}},
        {"foreign community", DISCORD_TOKEN, SERVER_ID, CORVANE_TOKEN, "1200000000000000002",
         {"Corvane Community ID validation failed (Invalid/Inaccessible ID)."}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto config = services.config();
        config.discord_bot_token = row.discord_token;
        config.discord_server_id = row.server;
        config.corvane_bot_token = row.corvane_token;
        config.corvane_community_id = row.community;
        gravlin::save_config(config);
        auto out = run("\n");
        // The search for each line starts where the previous one was found, which makes the order
        // of the lines part of the check.
        std::size_t at = 0;
        for (const char* line : row.lines) {
            auto found = out.find(std::string(line) + "\n", at);
            ASSERT_NE(found, std::string::npos) << line << "\n" << out;
            at = found;
        }
        // The total catches complaints the row does not list. The placeholder row, for example,
        // gives one "validation failed" and one "timed out", which equals its two lines.
        EXPECT_EQ(count(out, "validation failed") + count(out, "timed out"), static_cast<int>(row.lines.size())) << out;
        EXPECT_NE(out.find("(6) Configuration [INVALID]"), std::string::npos);
    }
}

// The script opens entry 1, accepts the default answer to both questions with empty lines, and
// leaves with Q.
TEST_F(Screens, EnterTwiceOnAnEmptyStateClonesTheStructure) {
    auto out = run("1\n\n\nQ\n");
    EXPECT_NE(out.find("Fetching server structure..."), std::string::npos);
    // Typed input is not echoed into the captured output, so the two prompts stand side by side
    // with no line break between them.
    EXPECT_NE(out.find("Clone channels and categories? [y/n] (y): Are you sure? [y/n] (y): \nStarting Channel Cloning..."),
              std::string::npos) << out;
    EXPECT_NE(out.find("Server Template cloned!"), std::string::npos) << out;
    // Six is the whole small source: two categories, three text channels and one voice channel.
    EXPECT_EQ(services.target_channels().size(), 6u);
    EXPECT_FALSE(ran_engine_running);
    EXPECT_FALSE(ran_writer_bot_open);

    // A second visit finds everything mapped: Enter continues with the missing items, of which
    // there are none, and nothing is created.
    out = run("1\nf\n\nQ\n");
    EXPECT_NE(out.find("⚠  6/6 item(s) already in state.json cache."), std::string::npos) << out;
    EXPECT_EQ(count(out, "Select an option [Y/F/B] (Y): "), 2) << "lower-case f is refused and the question repeats";
    EXPECT_NE(out.find("Server Template cloned!"), std::string::npos);
    EXPECT_EQ(services.target_channels().size(), 6u);
}

TEST_F(Screens, TheTableShowsMappingsAndMissingItemsInSourceOrder) {
    // The first run fills the target. Deleting state.json afterwards leaves six channels there
    // with no record of the source items they were made from, so the second run has to match them
    // itself.
    run("1\n\n\nQ\n");
    ::unlink("state.json");
    auto out = run("1\nB\nQ\n");
    // Reconciliation maps every item again by name, so all six rows carry an id.
    EXPECT_NE(out.find("6/6 item(s)"), std::string::npos) << out;
    // Offsets in the output stand for the order of the rows. The row under Cat A is located by its
    // type cell, searched from the category onwards, and the channel outside any category must
    // come after the "Uncategorized" heading.
    const auto cat_a = out.find("Cat A");
    const auto alpha = out.find("  Channel", cat_a);
    const auto uncategorized = out.find("Uncategorized");
    const auto loose = out.find("loose");
    EXPECT_LT(cat_a, alpha);
    EXPECT_LT(alpha, uncategorized);
    EXPECT_LT(uncategorized, loose);
    EXPECT_FALSE(ran_writer_bot_open) << "B closes the connections";
}

// One source channel of each kind the table names.
class KindScreens : public ::testing::Test, protected ShellOnStandIns {
protected:
    // None of the six has a parent_id, so the table is tested on kinds alone, without category
    // rows from the source.
    KindScreens()
        : ShellOnStandIns(source_with(Json::parse(R"([
              {"id": "930", "type": 0, "name": "chat"},
              {"id": "931", "type": 2, "name": "hangout"},
              {"id": "932", "type": 13, "name": "podium"},
              {"id": "933", "type": 5, "name": "bulletin"},
              {"id": "934", "type": 15, "name": "board"},
              {"id": "935", "type": 16, "name": "pictures"}])"))) {}
};

// Answering n to the first question is enough here, since the table is printed before it.
TEST_F(KindScreens, TheTypeColumnShowsEachChannelsKind) {
    const auto out = run("1\nn\nQ\n");
    const std::pair<const char*, const char*> rows[] = {
        {"chat", "  Channel"}, {"hangout", "  Voice"}, {"podium", "  Stage"},
        {"bulletin", "  Announcement"}, {"board", "  Forum"}, {"pictures", "  Media"},
    };
    // Searching from the table's header keeps a name printed earlier in the output from being
    // taken for a row.
    const auto table = out.find("Discord Name");
    ASSERT_NE(table, std::string::npos) << out;
    for (const auto& [name, kind] : rows) {
        SCOPED_TRACE(name);
        const auto at = out.find(name, table);
        ASSERT_NE(at, std::string::npos) << out;
        // The type stands to the left of the name, so the text checked runs from the line break
        // before the row up to the name. A kind that appears only in a neighbouring row therefore
        // does not count.
        const auto line_start = out.rfind('\n', at);
        EXPECT_NE(out.substr(line_start, at - line_start).find(kind), std::string::npos) << out;
    }
}

// The script holds a single n and then Q: after a no, the second question must not be asked, or it
// would consume the Q meant for the menu.
TEST_F(Screens, NoToTheConfirmationCopiesNothingAndClosesTheConnections) {
    auto out = run("1\nn\nQ\n");
    EXPECT_NE(out.find("Missing"), std::string::npos);
    EXPECT_EQ(out.find("Starting Channel Cloning"), std::string::npos);
    EXPECT_TRUE(services.target_channels().empty());
    EXPECT_FALSE(ran_writer_bot_open);
}

// One refused item does not end the copy: it is reported with its reason, the rest is made.
TEST_F(Screens, AFailedCopyIsReportedAndTheMenuComesBack) {
    // The fault is set before the shell starts, so it is already in place when the copy sends its
    // first request to create a channel.
    services.corvane().faults().fail({1, "POST", "/guilds/{guild_id}/channels"}, 403);
    auto out = run("1\n\n\nQ\n");
    EXPECT_NE(out.find("1 item(s) could not be copied:"), std::string::npos) << out;
    EXPECT_NE(out.find("403 INJECTED_FAILURE"), std::string::npos) << out;
    EXPECT_NE(out.find("Server Template cloned!"), std::string::npos) << out;
    // The menu is printed once after start-up and once more after the copy, which shows that the
    // failure led back to it and did not end the shell.
    EXPECT_EQ(count(out, "Main Menu"), 2);
    EXPECT_FALSE(ran_engine_running);
    EXPECT_FALSE(ran_writer_bot_open);
}

}  // namespace
