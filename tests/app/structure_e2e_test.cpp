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

// Only the number leaves the callback, so no reference into the service's state outlives inspect.
std::size_t channel_count(StandInsThread& services) {
    return services.inspect([](sandbox::corvane::Service& s) { return s.channels(s.guild_id()).size(); });
}

// Both runs share one directory and one set of services, so the second run starts from the
// state.json and the channels that the first one left. The first session sits in its own block and
// is destroyed before the second starts.
TEST(EndToEndStructure, ValidatesThenClonesTheSampleStructureOnceOnly) {
    StandInsThread services;
    TempDir dir;
    dir.write("config.yaml", services.config_yaml());
    // The target already holds channels of its own, such as "general", so the test compares counts
    // before and after rather than expecting a fixed number.
    const auto before = channel_count(services);
    {
        PtySession tool(tool_path(), dir.str(), services.env());
        // Each wait resumes after the previous match, so the order of these calls is also the
        // order in which the texts must be printed.
        ASSERT_TRUE(tool.wait_for("Discord Server: \"Gravlin Test Server\"")) << tool.output();
        ASSERT_TRUE(tool.wait_for("Corvane Community: \"Harbour Commons\"")) << tool.output();
        ASSERT_TRUE(tool.wait_for("(6) Configuration [VALID]")) << tool.output();
        ASSERT_TRUE(tool.wait_for("Select an option")) << tool.output();
        tool.send("1\r");
        ASSERT_TRUE(tool.wait_for("Discord Name")) << tool.output();
        ASSERT_TRUE(tool.wait_for("(B) Back")) << tool.output();  // "general" exists in both
        tool.send("\r");
        ASSERT_TRUE(tool.wait_for("Server Template cloned!")) << tool.output();
        // The first menu prompt lies behind the cursor by now, so this matches only a prompt
        // printed after the copy.
        ASSERT_TRUE(tool.wait_for("Select an option")) << tool.output();
        tool.send("q\r");
        EXPECT_EQ(tool.wait_exit(), 0);
    }
    const auto after_first = channel_count(services);
    EXPECT_GT(after_first, before);
    // The quote after the brace, newline and eight spaces requires at least one key: an empty
    // "categories" object would not match. The text also fixes the indentation of the file.
    EXPECT_NE(dir.read("state.json").find("\"categories\": {\n        \""), std::string::npos) << dir.read("state.json");

    PtySession again(tool_path(), dir.str(), services.env());
    ASSERT_TRUE(again.wait_for("Select an option")) << again.output();
    again.send("1\r");
    ASSERT_TRUE(again.wait_for("item(s) already in state.json cache.")) << again.output();
    again.send("\r");
    ASSERT_TRUE(again.wait_for("Server Template cloned!")) << again.output();
    // This run is ended with Enter instead of "q", and must still exit with 0.
    again.send("\r");
    EXPECT_EQ(again.wait_exit(), 0);
    EXPECT_EQ(channel_count(services), after_first) << "a second run creates nothing";
}

// The sample's voice, stage, announcement, forum and media channels and its NSFW gallery, as
// the target holds them after entry 1.
TEST(EndToEndStructure, ChannelsArriveAsTheTargetsKindWithTheirNsfwFlag) {
    StandInsThread services;
    TempDir dir;
    dir.write("config.yaml", services.config_yaml());
    {
        PtySession tool(tool_path(), dir.str(), services.env());
        ASSERT_TRUE(tool.wait_for("Select an option")) << tool.output();
        tool.send("1\r");
        ASSERT_TRUE(tool.wait_for("  Voice")) << tool.output();
        ASSERT_TRUE(tool.wait_for("(B) Back")) << tool.output();
        tool.send("\r");
        ASSERT_TRUE(tool.wait_for("Server Template cloned!")) << tool.output();
        ASSERT_TRUE(tool.wait_for("Select an option")) << tool.output();
        tool.send("q\r");
        EXPECT_EQ(tool.wait_exit(), 0);
    }
    struct Row {
        const char* name;
        int type;
        bool nsfw;
        // A nullptr in the table becomes a JSON null.
        nlohmann::ordered_json bitrate, user_limit;  // null: not a voice channel
    };
    const Row rows[] = {
        {"Lounge", 2, false, 96000, 12},
        {"Town Hall", 2, false, 64000, 99},  // a stage: a voice channel, as many as one holds
        {"announcements", 5, false, nullptr, nullptr},
        {"ideas", 0, false, nullptr, nullptr},
        {"gallery", 0, true, nullptr, nullptr},
        {"no-category", 0, false, nullptr, nullptr},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto ch = services.inspect([&](sandbox::corvane::Service& s) { return s.channel_named(s.guild_id(), row.name); });
        // Stops the test at the first absent channel, because the checks below dereference the
        // result.
        ASSERT_TRUE(ch);
        EXPECT_EQ((*ch)["type"], row.type);
        EXPECT_EQ((*ch)["nsfw"], row.nsfw);
        // value() falls back to null when the key is absent, so "ideas" passes with no bitrate at
        // all but fails with 64000.
        EXPECT_EQ(ch->value("bitrate", nlohmann::ordered_json()), row.bitrate);
        EXPECT_EQ(ch->value("user_limit", nlohmann::ordered_json()), row.user_limit);
    }
}

// The other three settings are filled in and the community id is decimal, which leaves 'abc' as
// the one malformed id.
TEST(EndToEndStructure, AServerIdThatIsNotDecimalStopsTheStart) {
    TempDir dir;
    dir.write("config.yaml",
              "discord_bot_token: a\ncorvane_bot_token: b\ndiscord_server_id: 'abc'\ncorvane_community_id: '1'\n");
    // The nullopt entry removes that variable from the child's environment even if the test's own
    // environment has it.
    PtySession tool(tool_path(), dir.str(), {{"NO_COLOR", "1"}, {"CORVANE_GRAVLIN_RELAUNCHED", std::nullopt}});
    ASSERT_TRUE(tool.wait_for("Failed to start tool: ")) << tool.output();
    EXPECT_EQ(tool.wait_exit(), 1);
    // wait_exit has drained the terminal by now, so this search covers what the tool printed up to
    // its end.
    EXPECT_EQ(tool.output().find("Main Menu"), std::string::npos);
}

}  // namespace
