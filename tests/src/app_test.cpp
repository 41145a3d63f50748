/*
 * Drives the console menu on scripted input and checks what it prints, what it leaves in
 * config.yaml and, where a test builds MigrationCLI itself, the state it holds. The lines of input
 * answer the prompts in order, so a prompt added or removed shifts the answers after it. Typed
 * answers are not echoed, which is why consecutive prompts run together in the expected text. Both
 * tokens are refused at validation, so the status lines of a real run read [INVALID].
 */
#include "src/ui/app.hpp"

#include <gtest/gtest.h>

#include <sstream>

#include "support/shell.hpp"

namespace {

using testing_support::read_file;
using testing_support::write_file;

// Both tokens contain the word secret so that a test can search the output for a leak. The layout
// matters too: tests compare the whole file with this text, after an edit without changes and
// after one that replaces only the server id.
constexpr const char* CONFIG =
    "discord_bot_token: dtok-secret\n"
    "corvane_bot_token: ctok-secret\n"
    "discord_server_id: '111'\n"
    "corvane_community_id: '222'\n"
    "migration:\n"
    "  batch_size: 50\n"
    "  rate_limit_delay_seconds: 2\n"
    "  log_level: INFO\n";

// The console shell on scripted input in a scratch folder holding CONFIG, whose tokens both
// stand-in services refuse.
class Shell : public ::testing::Test, protected testing_support::ShellOnStandIns {
protected:
    void SetUp() override { write_file("config.yaml", CONFIG); }
};

TEST_F(Shell, MainMenuShowsUnvalidatedSetupAndEnterExits) {
    auto out = run("\n");
    EXPECT_NE(out.find("│ Corvane Gravlin │"), std::string::npos);
    EXPECT_EQ(count(out, "NOT SET UP"), 2);
    EXPECT_NE(out.find("Discord Server: NOT SET UP\nCorvane Community: NOT SET UP\nMain Menu\n"), std::string::npos);
    EXPECT_NE(out.find("(6) Configuration [INVALID]\n(7) ⚠  Danger Zone\n(8) Migrate every channel's history\n(Q) Exit\n\nSelect an option"),
              std::string::npos);
    EXPECT_TRUE(out.ends_with("Exiting tool...\n")) << out;
}

TEST_F(Shell, MenuAnswers) {
    struct Row {
        const char* name;
        const char* input;
        // How often the menu heading is printed: a refused answer repeats only the question (1),
        // while coming back from a screen draws the menu again (2).
        int menus;
        const char* expect;
    };
    for (const auto& row : {Row{"q acts as Q", "q\n", 1, "Exiting tool..."},
                            Row{"x refused and asked again", "x\nQ\n", 1, "Please select one of the available options"},
                            Row{"Back from a screen returns to menu", "2\nb\nQ\n", 2, "Role & Permission Options"},
                            Row{"end of input leaves", "", 1, "\nExiting tool...\n"},
                            Row{"end of input inside a screen leaves", "6\n", 1, "\nExiting tool...\n"}}) {
        SCOPED_TRACE(row.name);
        auto out = run(row.input);
        EXPECT_EQ(count(out, "Main Menu"), row.menus) << out;
        EXPECT_NE(out.find(row.expect), std::string::npos) << out;
        // Input that ends inside a screen must still give one farewell, not one for each level.
        EXPECT_EQ(count(out, "Exiting tool..."), 1);
    }
}

TEST_F(Shell, EditorWithoutChangesNeitherSavesNorRebuilds) {
    ::chmod("config.yaml", 0640);  // a save would make it 0600
    // 6 opens the configuration and y the editor; four blanks keep the four values and the last
    // Enter leaves the menu.
    auto out = run("6\ny\n\n\n\n\n\n");
    EXPECT_NE(out.find("Configuration Status:\nDiscord Bot Token [INVALID]\nCorvane Bot Token [INVALID]\n"
                       "Discord Server ID [INVALID]\nCorvane Community ID [INVALID]\nEdit now? [y/n]: "),
              std::string::npos) << out;
    EXPECT_NE(out.find("Configuration Editor (leave blank to keep current)\n"), std::string::npos);
    EXPECT_NE(out.find("Discord Server ID (111): Corvane Community ID (222): No changes made.\n"), std::string::npos) << out;
    EXPECT_EQ(read_file("config.yaml"), CONFIG);
    struct stat st {};
    ::stat("config.yaml", &st);
    // The content alone could not rule out a save, since saving the same values may write the same
    // text; the unchanged mode does.
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_EQ(out.find("secret"), std::string::npos);
}

TEST_F(Shell, EditorNoReturnsToTheMenu) {
    auto out = run("6\nn\n\n");
    EXPECT_EQ(out.find("Configuration Editor"), std::string::npos);
    EXPECT_EQ(count(out, "Main Menu"), 2);
}

// An id that is not a number is asked again, so it never reaches config.yaml or the engine.
TEST_F(Shell, EditorAsksAgainForAnIdThatIsNotANumber) {
    struct Row {
        const char* name;
        std::string answers;  // the two ids' answers, each line ended
        const char* refusal;
        const char* saved;
    };
    // The answers start at the server id, after two blanks for the tokens. In the first row 12a is
    // refused, 333 answers the repeated prompt and the blank keeps community id 222. The long
    // number has 20 digits and exceeds 18446744073709551615, the largest 64-bit value, so digits
    // alone are not enough. Blanks around an id are trimmed; blanks inside it are refused.
    const std::vector<Row> rows{
        {"letters in the server id", "12a\n333\n\n", "Discord Server ID '12a' is not a number: type its digits only.",
         "discord_server_id: '333'\ncorvane_community_id: '222'"},
        {"blank inside the community id", "\n4 4\n444\n", "Corvane Community ID '4 4' is not a number: type its digits only.",
         "discord_server_id: '111'\ncorvane_community_id: '444'"},
        {"past 64 bits", "99999999999999999999\n555\n\n",
         "Discord Server ID '99999999999999999999' is not a number: type its digits only.",
         "discord_server_id: '555'\ncorvane_community_id: '222'"},
        {"blanks around a good id", " 666 \n\n", nullptr, "discord_server_id: '666'\ncorvane_community_id: '222'"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The row before saved its ids, so the file is reset to bring back 111 and 222.
        write_file("config.yaml", CONFIG);
        auto out = run("6\ny\n\n\n" + row.answers);
        if (row.refusal) {
            EXPECT_NE(out.find(row.refusal), std::string::npos) << out;
        }
        EXPECT_NE(read_file("config.yaml").find(row.saved), std::string::npos) << read_file("config.yaml");
        EXPECT_NE(out.find("Configuration updated and saved to config.yaml!"), std::string::npos) << out;
    }
}

TEST_F(Shell, ChangingOneValueSavesAllFourAndRevalidates) {
    // Two blanks keep the tokens, 999 replaces the server id, a blank keeps 222 and the last Enter
    // exits.
    std::istringstream in("6\ny\n\n\n999\n\n\n");
    std::ostringstream out;
    gravlin::ui::Console console(in, out);
    gravlin::MigrationCLI cli(console);
    net::run(cli.run());
    // The engine was rebuilt from the edited configuration and keeps its own copy of it.
    EXPECT_EQ(cli.engine->config, cli.config);
    EXPECT_EQ(cli.engine->discord_reader.server_id(), 999u);
    EXPECT_EQ(cli.config.discord_server_id, "999");
    EXPECT_EQ(read_file("config.yaml"),
              "discord_bot_token: dtok-secret\ncorvane_bot_token: ctok-secret\ndiscord_server_id: '999'\n"
              "corvane_community_id: '222'\nmigration:\n  batch_size: 50\n  rate_limit_delay_seconds: 2\n"
              "  log_level: INFO\n");
    const auto revalidated = out.str().find("Validating new configuration...\nValidating tokens...\n");
    ASSERT_NE(revalidated, std::string::npos) << out.str();
    // The search starts at the revalidation, so text printed at start-up cannot satisfy it.
    EXPECT_NE(out.str().find("\n\nDiscord Bot Token [INVALID]\nCorvane Bot Token [INVALID]\nDiscord Server ID [INVALID]\n"
                             "Corvane Community ID [INVALID]\nConfiguration updated and saved to config.yaml!\n",
                             revalidated),
              std::string::npos) << out.str();
    EXPECT_EQ(out.str().find("secret"), std::string::npos);
}

TEST_F(Shell, StatusTextNamesValidEntries) {
    std::istringstream in;
    std::ostringstream out;
    gravlin::ui::Console console(in, out);
    gravlin::MigrationCLI cli(console);
    cli.validation_results["discord_token"] = true;
    cli.validation_results["discord_bot_name"] = "Reader";
    cli.validation_results["corvane_token"] = true;
    // A valid entry with an empty name shows no quotes, the same as when no name key is passed.
    cli.validation_results["corvane_bot_name"] = "";
    EXPECT_EQ(cli.get_status_str("discord_token", "discord_bot_name").plain(), "[VALID] \"Reader\"");
    EXPECT_EQ(cli.get_status_str("discord_token").plain(), "[VALID]");
    EXPECT_EQ(cli.get_status_str("corvane_token", "corvane_bot_name").plain(), "[VALID]");
    // The test marks nothing valid for discord_server, and such an entry reads as invalid.
    EXPECT_EQ(cli.get_status_str("discord_server", "discord_server_name").plain(), "[INVALID]");
}

TEST_F(Shell, ABadConfigurationEndsWithStatusOne) {
    // The server id is an unquoted 5 while the community id is quoted; loading must fail and name
    // discord_server_id.
    write_file("config.yaml", "discord_bot_token: a\ncorvane_bot_token: b\ndiscord_server_id: 5\ncorvane_community_id: '1'\n");
    std::istringstream in;
    std::ostringstream out;
    gravlin::ui::Console console(in, out);
    // The constructor loads the file and reports failure by throwing ExitProgram, so the status
    // can be checked without the process ending.
    try {
        gravlin::MigrationCLI cli(console);
        ADD_FAILURE() << "constructed";
    } catch (const gravlin::ExitProgram& e) {
        EXPECT_EQ(e.status, 1);
    }
    EXPECT_TRUE(out.str().starts_with("Failed to load config: ")) << out.str();
    EXPECT_NE(out.str().find("discord_server_id"), std::string::npos);
}

}  // namespace
