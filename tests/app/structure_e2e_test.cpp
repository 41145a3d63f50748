// The real binary against the stand-in services: start-up validation and the structure copy.
#include <gtest/gtest.h>

#include "support/child_process.hpp"
#include "support/stand_ins_thread.hpp"
#include "support/temp_dir.hpp"

namespace {

using testing_support::PtySession;
using testing_support::StandInsThread;
using testing_support::TempDir;
using testing_support::tool_path;

std::size_t channel_count(StandInsThread& services) {
    return services.inspect([](sandbox::corvane::Service& s) { return s.channels(s.guild_id()).size(); });
}

TEST(EndToEndStructure, ValidatesThenClonesTheSampleStructureOnceOnly) {
    StandInsThread services;
    TempDir dir;
    dir.write("config.yaml", services.config_yaml());
    const auto before = channel_count(services);
    {
        PtySession tool(tool_path(), dir.str(), services.env());
        ASSERT_TRUE(tool.wait_for("Discord Server: \"Gravlin Test Server\"")) << tool.output();
        ASSERT_TRUE(tool.wait_for("Corvane Community: \"Harbour Commons\"")) << tool.output();
        ASSERT_TRUE(tool.wait_for("(6) Configuration [VALID]")) << tool.output();
        ASSERT_TRUE(tool.wait_for("Select an option")) << tool.output();
        tool.send("1\r");
        ASSERT_TRUE(tool.wait_for("Discord Name")) << tool.output();
        ASSERT_TRUE(tool.wait_for("(B) Back")) << tool.output();  // "general" exists in both
        tool.send("\r");
        ASSERT_TRUE(tool.wait_for("Server Template cloned!")) << tool.output();
        ASSERT_TRUE(tool.wait_for("Select an option")) << tool.output();
        tool.send("q\r");
        EXPECT_EQ(tool.wait_exit(), 0);
    }
    const auto after_first = channel_count(services);
    EXPECT_GT(after_first, before);
    EXPECT_NE(dir.read("state.json").find("\"categories\": {\n        \""), std::string::npos) << dir.read("state.json");

    PtySession again(tool_path(), dir.str(), services.env());
    ASSERT_TRUE(again.wait_for("Select an option")) << again.output();
    again.send("1\r");
    ASSERT_TRUE(again.wait_for("item(s) already in state.json cache.")) << again.output();
    again.send("\r");
    ASSERT_TRUE(again.wait_for("Server Template cloned!")) << again.output();
    again.send("\r");
    EXPECT_EQ(again.wait_exit(), 0);
    EXPECT_EQ(channel_count(services), after_first) << "a second run creates nothing";
}

TEST(EndToEndStructure, AServerIdThatIsNotDecimalStopsTheStart) {
    TempDir dir;
    dir.write("config.yaml",
              "discord_bot_token: a\ncorvane_bot_token: b\ndiscord_server_id: 'abc'\ncorvane_community_id: '1'\n");
    PtySession tool(tool_path(), dir.str(), {{"NO_COLOR", "1"}, {"CORVANE_GRAVLIN_RELAUNCHED", std::nullopt}});
    ASSERT_TRUE(tool.wait_for("Failed to start tool: ")) << tool.output();
    EXPECT_EQ(tool.wait_exit(), 1);
    EXPECT_EQ(tool.output().find("Main Menu"), std::string::npos);
}

}  // namespace
