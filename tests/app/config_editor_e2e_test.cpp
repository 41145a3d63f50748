// The real binary's configuration editor (menu 6) saving values that are awkward for YAML:
// whatever the file held and the operator typed reads back unchanged.
#include <gtest/gtest.h>

#include "src/config.hpp"
#include "src/ui/console.hpp"
#include "support/child_process.hpp"
#include "support/stand_ins_thread.hpp"
#include "support/temp_dir.hpp"

namespace {

using testing_support::PtySession;
using testing_support::StandInsThread;
using testing_support::TempDir;
using testing_support::tool_path;

// The file exists, so the reader prints nothing.
gravlin::AppConfig load_config(const std::string& path) {
    return gravlin::load_config(gravlin::ui::Console::standard(), path);
}

TEST(EndToEndConfigEditor, AwkwardValuesSurviveTheEditorsSaveAndReload) {
    StandInsThread services;
    TempDir dir;
    const std::string path = (dir / "config.yaml").string();
    // The real community and server, so that the engine builds; tokens no terminal line could
    // carry: CR/LF, a tab, quotes and colons, and 10,000 characters.
    const gravlin::AppConfig stand_ins = [&] {
        dir.write("config.yaml", services.config_yaml());
        return load_config(path);
    }();
    const std::string long_token(10000, 'k');
    dir.write("config.yaml", "discord_bot_token: \"tok \\\"quoted\\\": colon\\r\\n\\tnext \\u00fcn\\u00ef \\U0001F600\"\n"
                             "corvane_bot_token: " + long_token + "\n"
                             "discord_server_id: '" + stand_ins.discord_server_id + "'\n"
                             "corvane_community_id: '" + stand_ins.corvane_community_id + "'\n"
                             "migration:\n  rate_limit_delay_seconds: 0\n");
    gravlin::AppConfig expected = load_config(path);
    ASSERT_EQ(expected.discord_bot_token, "tok \"quoted\": colon\r\n\tnext ünï 😀");
    ASSERT_EQ(expected.corvane_bot_token, long_token);

    // Typed on the terminal: as long as a terminal line lets it be (a canonical-mode line holds
    // at most 4095 bytes).
    const std::string typed = "it's \"q\": ünï 日本 #x - [a] {b} & *c " + std::string(1000, 'z');
    PtySession tool(tool_path(), dir.str(), services.env());
    ASSERT_TRUE(tool.wait_for("Select an option")) << tool.output();
    tool.send("6\r");
    ASSERT_TRUE(tool.wait_for("Edit now?")) << tool.output();
    tool.send("y\r");
    // Typed at the hidden token prompt: the ids must stay decimal for the engine to rebuild.
    ASSERT_TRUE(tool.wait_for("Discord Bot Token")) << tool.output();
    tool.send("\r");
    ASSERT_TRUE(tool.wait_for("Corvane Bot Token")) << tool.output();
    tool.send(typed + "\r");
    for (const char* kept : {"Discord Server ID", "Corvane Community ID"}) {
        ASSERT_TRUE(tool.wait_for(kept)) << tool.output();
        tool.send("\r");
    }
    ASSERT_TRUE(tool.wait_for("Configuration updated and saved to config.yaml!")) << tool.output();
    ASSERT_TRUE(tool.wait_for("Select an option")) << tool.output();
    tool.send("q\r");
    EXPECT_EQ(tool.wait_exit(), 0);

    expected.corvane_bot_token = typed;
    EXPECT_EQ(load_config(path), expected) << dir.read("config.yaml").substr(0, 400);
    EXPECT_EQ(tool.output().find(typed), std::string::npos) << "a typed token is not echoed";
}

}  // namespace
