// The real binary against the stand-in services: the busiest sample channel's history copy.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/child_process.hpp"
#include "support/history_run.hpp"
#include "support/stand_ins_thread.hpp"
#include "support/temp_dir.hpp"

namespace {

using testing_support::PtySession;
using testing_support::StandInsThread;
using testing_support::TempDir;
using testing_support::tool_path;
using Json = nlohmann::ordered_json;
using testing_support::general_posts;

// Walks the menu for one channel copy, each input sent after its prompt has appeared, then checks
// the outcome twice: the posts the target holds and the id saved in state.json.
TEST(EndToEndHistory, CopiesTheBusiestSampleChannelWithItsThreads) {
    StandInsThread services;
    TempDir dir;
    dir.write("config.yaml", services.config_yaml());
    // The target's general may hold posts before the copy, so this count is both the base for the
    // expected total and the index of the first copied post.
    const std::size_t before = general_posts(services).size();
    auto env = services.env();
    env["TZ"] = "GRV+10";  // ten hours behind UTC, in POSIX form: the post times must not move
    {
        PtySession tool(tool_path(), dir.str(), env);
        ASSERT_TRUE(tool.wait_for("(6) Configuration [VALID]")) << tool.output();
        ASSERT_TRUE(tool.wait_for("Select an option")) << tool.output();
        tool.send("5\r");
        ASSERT_TRUE(tool.wait_for("(1) general")) << tool.output();
        ASSERT_TRUE(tool.wait_for("Select Discord Channel")) << tool.output();
        // Relies on general being listed as number 1, which the wait for "(1) general" has just
        // confirmed.
        tool.send("1\r");
        ASSERT_TRUE(tool.wait_for("general (auto-matched)")) << tool.output();
        ASSERT_TRUE(tool.wait_for("Select Corvane Channel")) << tool.output();
        // An empty answer accepts the auto-matched target channel.
        tool.send("\r");
        ASSERT_TRUE(tool.wait_for("Channel Found!")) << tool.output();
        ASSERT_TRUE(tool.wait_for("Start migration")) << tool.output();
        tool.send("\r");
        ASSERT_TRUE(tool.wait_for("Migration Summary & Estimates")) << tool.output();
        ASSERT_TRUE(tool.wait_for("?")) << tool.output();
        tool.send("y\r");
        // The 325 leaves out the threads' six messages, which the total of posts further down
        // includes.
        ASSERT_TRUE(tool.wait_for("Success! 325 messages migrated to general.", std::chrono::seconds(120)))
            << tool.output();
        ASSERT_TRUE(tool.wait_for("Select an option")) << tool.output();
        tool.send("q\r");
        EXPECT_EQ(tool.wait_exit(), 0);
    }

    const Json all = general_posts(services);
    // 325 messages, the two threads' six and their four markers.
    ASSERT_EQ(all.size(), before + 335);
    const Json first = all[before];
    // Midnight UTC must stay as it is. Formatted in the zone set above it would read 2024-01-01
    // 14:00:00.
    EXPECT_EQ(first["content"], "-# 2024-01-02 00:00:00\nHello world! こんにちは 🎉");
    EXPECT_EQ(first["author"]["username"], "Alice ✨ (via Discord)");
    int replies = 0, forwards = 0, files = 0, markers = 0;
    for (std::size_t i = before; i < all.size(); ++i) {
        const Json& m = all[i];
        const std::string text = m["content"].get<std::string>();
        replies += m.contains("message_reference");
        forwards += text.find("-# -->*forwarded*") != std::string::npos;
        files += static_cast<int>(m["attachments"].size());
        // Opening and closing markers share this prefix, so two threads give four.
        markers += text.starts_with("> <<< ");
    }
    EXPECT_GT(replies, 0);
    EXPECT_EQ(forwards, 12);
    EXPECT_GE(files, 26);
    EXPECT_EQ(markers, 4);
    const std::string state = dir.read("state.json");
    // The last post's id must be in the saved state, so the final mapping was written before the
    // tool quit.
    EXPECT_NE(state.find(all.back()["id"].get<std::string>()), std::string::npos);
}

}  // namespace
