// The real binary on a pseudo-terminal (and once on pipes), in a fresh working directory.
#include <gtest/gtest.h>

#include "support/child_process.hpp"
#include "support/stand_ins_thread.hpp"
#include "support/temp_dir.hpp"

namespace {

using testing_support::EnvChanges;
using testing_support::PtySession;
using testing_support::StandInsThread;
using testing_support::TempDir;
using testing_support::tool_path;

constexpr const char* DEFAULT_FILE =
    "discord_bot_token: YOUR_DISCORD_TOKEN\n"
    "corvane_bot_token: YOUR_CORVANE_TOKEN\n"
    "discord_server_id: '000000000000000000'\n"
    "corvane_community_id: '000000000000000000'\n"
    "migration:\n"
    "  batch_size: 50\n"
    "  rate_limit_delay_seconds: 2\n"
    "  log_level: INFO\n";

// Plain text keeps the expectations readable; one test checks the colours. Both services point
// at a closed loopback port for the tests that start without a working configuration: they must
// not wait for a name look-up of the public hosts. The other tests start against the stand-in
// services, where validation succeeds at once instead of waiting out the readiness limit.
const EnvChanges PLAIN{{"NO_COLOR", "1"},
                       {"CORVANE_GRAVLIN_RELAUNCHED", std::nullopt},
                       {"CORVANE_API_URL", "http://127.0.0.1:9/v1"},
                       {"DISCORD_API_URL", "http://127.0.0.1:9/api/v10"}};

// The folder starts empty, so the tool has to write its defaults, and their placeholders count as
// not set up without keeping the menu from opening. The unknown choice x must bring the prompt
// back; a bare Enter leaves.
TEST(EndToEnd, FirstStartCreatesTheDefaultConfigShowsTheMenuAndEnterExits) {
    TempDir dir;
    PtySession tool(tool_path(), dir.str(), PLAIN);
    ASSERT_TRUE(tool.wait_for("Created default configuration: config.yaml")) << tool.output();
    ASSERT_TRUE(tool.wait_for("Discord Server: NOT SET UP")) << tool.output();
    ASSERT_TRUE(tool.wait_for("Corvane Community: NOT SET UP")) << tool.output();
    ASSERT_TRUE(tool.wait_for("(6) Configuration [INVALID]")) << tool.output();
    ASSERT_TRUE(tool.wait_for("Select an option")) << tool.output();
    tool.send("x\r");
    ASSERT_TRUE(tool.wait_for("Please select one of the available options")) << tool.output();
    ASSERT_TRUE(tool.wait_for("Select an option")) << tool.output();
    tool.send("\r");
    ASSERT_TRUE(tool.wait_for("Exiting tool...")) << tool.output();
    EXPECT_EQ(tool.wait_exit(), 0);
    // Read after the exit, so neither the wrong choice nor the shutdown may have changed the
    // defaults.
    EXPECT_EQ(dir.read("config.yaml"), DEFAULT_FILE);
}

TEST(EndToEnd, ColoursTheMenuOnATerminal) {
    StandInsThread services;
    TempDir dir;
    dir.write("config.yaml", services.config_yaml());
    EnvChanges coloured = services.env();
    // std::nullopt unsets the variable for the child, so a NO_COLOR from the surroundings cannot
    // switch the colours off.
    coloured["NO_COLOR"] = std::nullopt;
    PtySession tool(tool_path(), dir.str(), coloured);
    // The escape sequence must stand directly before the text it colours: bold with the 24-bit
    // foreground 70, 65, 217 for the label, then bold green for the name.
    ASSERT_TRUE(tool.wait_for("\x1b[1;38;2;70;65;217mCorvane Community: ")) << tool.output();
    ASSERT_TRUE(tool.wait_for("\x1b[1;32m\"Harbour Commons\"")) << tool.output();
    tool.send("q\r");
    EXPECT_EQ(tool.wait_exit(), 0);
}

TEST(EndToEnd, ABadConfigurationEndsWithStatusOne) {
    TempDir dir;
    // discord_server_id is the one value here that is not text: bare digits resolve to an integer,
    // while the quoted '1' stays a string.
    dir.write("config.yaml", "discord_bot_token: a\ncorvane_bot_token: b\ndiscord_server_id: 123\ncorvane_community_id: '1'\n");
    PtySession tool(tool_path(), dir.str(), PLAIN);
    ASSERT_TRUE(tool.wait_for("Failed to load config: ")) << tool.output();
    EXPECT_EQ(tool.wait_exit(), 1);
}

// Each row starts the tool on one broken state.json in a fresh folder. The tool must give the
// reason and end with status 1 before any menu, leaving the bytes as they were so that the content
// can still be rescued.
TEST(EndToEnd, AnUnusableStateFileStopsTheStartWithoutTouchingIt) {
    struct Row {
        const char* name;
        std::string content;
        const char* says;  // after "Failed to start tool: Cannot load state file state.json: "
    };
    // An empty file counts as broken, unlike an absent one, with which other tests start normally.
    // The last two rows name only a fragment of the expected message.
    const Row rows[] = {
        {"truncated", "{\"channels\": ", "unexpected end of input"},
        {"empty file", "", "unexpected end of input"},
        {"a map that is an array", R"({"channels": [], "roles": {}})", "member \"channels\" must be an object of text values"},
        {"a mapping that is an object", R"({"roles": {"5": {"id": "50"}}})", "member \"roles\" must be an object of text values"},
        {"a map that is text", R"({"messages": "none"})", "member \"messages\" must be an object of text values"},
        {"top level an array", R"([{"channels": {}}])", "the top level is not a JSON object"},
        {"top level null", "null", "the top level is not a JSON object"},
        {"invalid UTF-8", "{\"channels\": {\"1\": \"\xff\xfe\"}}", "UTF-8"},
        {"two documents", "{} {}", "syntax error"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        TempDir dir;
        dir.write("state.json", row.content);
        PtySession tool(tool_path(), dir.str(), PLAIN);
        ASSERT_TRUE(tool.wait_for("Failed to start tool: Cannot load state file state.json: ")) << tool.output();
        ASSERT_TRUE(tool.wait_for(row.says)) << tool.output();
        EXPECT_EQ(tool.wait_exit(), 1);
        EXPECT_EQ(dir.read("state.json"), row.content) << "left byte for byte as it was";
        // Searched after the exit, when the output is complete, so a menu shown even briefly would
        // be found.
        EXPECT_EQ(tool.output().find("Main Menu"), std::string::npos);
    }
}

// A second start in a folder the tool works in (a second click on a launcher) would post what
// the first posts and fold the journal the first still writes: it stops at once instead.
TEST(EndToEnd, ASecondToolInTheSameFolderStopsWithoutTouchingTheState) {
    TempDir dir;
    const std::string state = R"({"channels": {"1": "2"}})";
    dir.write("state.json", state);
    PtySession first(tool_path(), dir.str(), PLAIN);
    ASSERT_TRUE(first.wait_for("Select an option")) << first.output();
    // Taken once the first tool is up, since its start may rewrite the file; the later comparison
    // then shows only what the second tool did.
    const std::string folded = dir.read("state.json");
    // Gives the second tool a journal to find while the first is running; its content is compared
    // again after the second has ended.
    dir.write("state.json.journal", "");
    {
        PtySession second(tool_path(), dir.str(), PLAIN);
        // The text stops before the process id, which differs from run to run.
        ASSERT_TRUE(second.wait_for("state.json is in use by another corvane-gravlin (pid ")) << second.output();
        EXPECT_EQ(second.wait_exit(), 1);
        EXPECT_EQ(second.output().find("Main Menu"), std::string::npos);
    }
    EXPECT_EQ(dir.read("state.json"), folded);
    EXPECT_EQ(dir.read("state.json.journal"), "");
    first.send("q\r");
    EXPECT_EQ(first.wait_exit(), 0);
    // Once the first has ended, the folder is free again.
    PtySession third(tool_path(), dir.str(), PLAIN);
    ASSERT_TRUE(third.wait_for("Select an option")) << third.output();
    third.send("q\r");
    EXPECT_EQ(third.wait_exit(), 0);
}

TEST(EndToEnd, ALegacyStateFileIsRewrittenAtStart) {
    StandInsThread services;
    TempDir dir;
    dir.write("config.yaml", services.config_yaml());
    // role_5 sits among the channels and must move to the roles under the key 5, while the plain
    // key 7 stays a channel.
    dir.write("state.json", R"({"channels": {"role_5": "50", "7": "70"}})");
    PtySession tool(tool_path(), dir.str(), services.env());
    ASSERT_TRUE(tool.wait_for("Select an option")) << tool.output();
    // Read while the tool still waits at its menu, so the rewrite must happen at the start and not
    // at the exit. Maps the old file lacked are written empty, and no newline ends the file.
    EXPECT_EQ(dir.read("state.json"),
              "{\n    \"channels\": {\n        \"7\": \"70\"\n    },\n    \"categories\": {},\n"
              "    \"roles\": {\n        \"5\": \"50\"\n    },\n    \"emojis\": {},\n    \"stickers\": {},\n"
              "    \"last_message_timestamps\": {},\n    \"messages\": {}\n}");
    tool.send("\r");
    EXPECT_EQ(tool.wait_exit(), 0);
}

TEST(EndToEnd, CtrlCEndsWithTheTerminationTextAndStatusZero) {
    struct Row {
        const char* name;
        const char* before;  // typed before Ctrl-C
        const char* waits_for;
    };
    // The first row types nothing and interrupts the main prompt. The second opens the editor with
    // 6, agrees with y and interrupts the token prompt, where typed text is not shown.
    for (const auto& row : {Row{"at the main menu", "", "(Q): "},
                            Row{"at a hidden token prompt", "6\ry\r", "Discord Bot Token: "}}) {
        SCOPED_TRACE(row.name);
        StandInsThread services;
        TempDir dir;
        dir.write("config.yaml", services.config_yaml());
        PtySession tool(tool_path(), dir.str(), services.env());
        ASSERT_TRUE(tool.wait_for("Select an option")) << tool.output();
        tool.send(row.before);
        // Ctrl-C must not be sent before this prompt is on screen, or it would interrupt an
        // earlier stage than the row names.
        ASSERT_TRUE(tool.wait_for(row.waits_for)) << tool.output();
        tool.send("\x03");
        // The leading newline is part of the check: the message must start on its own line, not
        // behind the unfinished prompt.
        ASSERT_TRUE(tool.wait_for("\nOperation terminated by user.")) << tool.output();
        EXPECT_EQ(tool.wait_exit(), 0);
    }
}

TEST(EndToEnd, EndOfInputLeavesLikeExit) {
    StandInsThread services;
    TempDir dir;
    dir.write("config.yaml", services.config_yaml());
    PtySession tool(tool_path(), dir.str(), services.env());
    ASSERT_TRUE(tool.wait_for("Select an option")) << tool.output();
    // Ctrl-D on an empty line signals end of input on a terminal, so no Enter follows it.
    tool.send("\x04");
    ASSERT_TRUE(tool.wait_for("Exiting tool...")) << tool.output();
    EXPECT_EQ(tool.wait_exit(), 0);

    // Piped input that runs out in the middle of the editor.
    TempDir piped;
    piped.write("config.yaml", services.config_yaml());
    EnvChanges env = services.env();
    // Without a terminal the tool could try to move into a window of its own. This marks the move
    // as already made, and the search path below holds no terminal program to start.
    env["CORVANE_GRAVLIN_RELAUNCHED"] = "1";
    env["PATH"] = piped.str();
    // The input picks the editor and agrees to edit, then ends, so the first question of the
    // editor meets end of input.
    auto result = testing_support::run_with_pipes(tool_path(), piped.str(), env, "6\ny\n");
    EXPECT_EQ(result.status, 0) << result.output;
    // Equal first and last positions mean the text appears at most once. Both would also be npos
    // if it were missing, which the next check rules out, so together they demand exactly one.
    EXPECT_EQ(result.output.find("Exiting tool..."), result.output.rfind("Exiting tool...")) << result.output;
    EXPECT_NE(result.output.find("Exiting tool..."), std::string::npos) << result.output;
}

TEST(EndToEnd, TheLogFileIsAppendedNeverTruncated) {
    StandInsThread services;
    TempDir dir;
    dir.write("config.yaml", services.config_yaml());
    dir.write("migration.log", "earlier line\n");
    PtySession tool(tool_path(), dir.str(), services.env());
    ASSERT_TRUE(tool.wait_for("Select an option")) << tool.output();
    tool.send("\r");
    EXPECT_EQ(tool.wait_exit(), 0);
    // Only the start is compared, which leaves room for whatever this run logs after the earlier
    // line.
    EXPECT_TRUE(dir.read("migration.log").starts_with("earlier line\n"));
}

}  // namespace
