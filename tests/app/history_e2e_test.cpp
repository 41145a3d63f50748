// The real binary against the stand-in services: the busiest sample channel's history copy.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <set>

#include <nlohmann/json.hpp>

#include "support/child_process.hpp"
#include "support/stand_ins_thread.hpp"
#include "support/temp_dir.hpp"

namespace {

using testing_support::PtySession;
using testing_support::StandInsThread;
using testing_support::TempDir;
using testing_support::tool_path;
using Json = nlohmann::ordered_json;

Json general_posts(StandInsThread& services) {
    return services.inspect([](sandbox::corvane::Service& s) {
        auto ch = s.channel_named(s.guild_id(), "general");
        return ch ? s.messages((*ch)["id"].get<std::string>()) : Json::array();
    });
}

// Drives entry 5 from the main menu to the confirmation: "general" onto its namesake, from the
// oldest message or, with `start_id`, from that message.
void start_copy(PtySession& tool, const std::string& start_id = {}) {
    ASSERT_TRUE(tool.wait_for("Select an option")) << tool.output();
    tool.send("5\r");
    ASSERT_TRUE(tool.wait_for("Select Discord Channel")) << tool.output();
    tool.send("1\r");
    ASSERT_TRUE(tool.wait_for("Select Corvane Channel")) << tool.output();
    tool.send("\r");
    ASSERT_TRUE(tool.wait_for("Start migration")) << tool.output();
    if (start_id.empty()) {
        tool.send("\r");
    } else {
        tool.send("M\r");
        ASSERT_TRUE(tool.wait_for("Enter Discord Message Link")) << tool.output();
        tool.send(start_id + "\r");
        ASSERT_TRUE(tool.wait_for("Confirmed: Starting from")) << tool.output();
    }
    ASSERT_TRUE(tool.wait_for("Migration Summary & Estimates")) << tool.output();
    ASSERT_TRUE(tool.wait_for("?")) << tool.output();
    tool.send("y\r");
}

// The source ids of the sample's "general", oldest first.
std::vector<std::string> general_source_ids() {
    auto seed = Json::parse(std::ifstream(std::string(GRAVLIN_SOURCE_DIR) + "/sandbox/seeds/discord_sample.json"));
    std::vector<std::uint64_t> ids;
    for (const auto& ch : seed["guilds"][0]["channels"])
        if (ch["name"] == "general")
            for (const auto& m : ch["messages"]) ids.push_back(std::stoull(m["id"].get<std::string>()));
    std::sort(ids.begin(), ids.end());
    std::vector<std::string> out;
    for (auto id : ids) out.push_back(std::to_string(id));
    return out;
}

TEST(EndToEndHistory, AKilledCopyLeavesAWholeStateAndResumesThroughM) {
    StandInsThread services;
    TempDir dir;
    dir.write("config.yaml", services.config_yaml());
    const std::size_t before = general_posts(services).size();
    {
        PtySession tool(tool_path(), dir.str(), services.env());
        start_copy(tool);
        ASSERT_TRUE(tool.wait_for("Migrated 3")) << tool.output();
    }  // killed (SIGKILL) while the copy runs

    Json state = Json::parse(dir.read("state.json"));  // whole, or this throws
    std::set<std::string> posted;
    for (const auto& m : general_posts(services)) posted.insert(m["id"].get<std::string>());
    ASSERT_FALSE(state["messages"].empty());
    for (const auto& [source, target] : state["messages"].items())
        EXPECT_TRUE(posted.contains(target.get<std::string>())) << source << " -> " << target;

    const auto ids = general_source_ids();
    std::string first_unmapped;
    for (const auto& id : ids)
        if (!state["messages"].contains(id)) {
            first_unmapped = id;
            break;
        }
    ASSERT_FALSE(first_unmapped.empty());
    {
        PtySession tool(tool_path(), dir.str(), services.env());
        start_copy(tool, first_unmapped);
        ASSERT_TRUE(tool.wait_for(" messages migrated to general.", std::chrono::seconds(120))) << tool.output();
        tool.send("q\r");
        EXPECT_EQ(tool.wait_exit(), 0);
    }
    state = Json::parse(dir.read("state.json"));
    for (const auto& id : ids) EXPECT_TRUE(state["messages"].contains(id)) << id;
    // Nothing twice but, at most, the one message whose post was under way at the kill.
    EXPECT_LE(general_posts(services).size(), before + 335 + 1);
}

TEST(EndToEndHistory, CopiesTheBusiestSampleChannelWithItsThreads) {
    StandInsThread services;
    TempDir dir;
    dir.write("config.yaml", services.config_yaml());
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
        tool.send("1\r");
        ASSERT_TRUE(tool.wait_for("general (auto-matched)")) << tool.output();
        ASSERT_TRUE(tool.wait_for("Select Corvane Channel")) << tool.output();
        tool.send("\r");
        ASSERT_TRUE(tool.wait_for("Channel Found!")) << tool.output();
        ASSERT_TRUE(tool.wait_for("Start migration")) << tool.output();
        tool.send("\r");
        ASSERT_TRUE(tool.wait_for("Migration Summary & Estimates")) << tool.output();
        ASSERT_TRUE(tool.wait_for("?")) << tool.output();
        tool.send("y\r");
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
    EXPECT_EQ(first["content"], "-# 2024-01-02 00:00:00\nHello world! こんにちは 🎉");
    EXPECT_EQ(first["author"]["username"], "Alice ✨ (via Discord)");
    int replies = 0, forwards = 0, files = 0, markers = 0;
    for (std::size_t i = before; i < all.size(); ++i) {
        const Json& m = all[i];
        const std::string text = m["content"].get<std::string>();
        replies += m.contains("message_reference");
        forwards += text.find("-# -->*forwarded*") != std::string::npos;
        files += static_cast<int>(m["attachments"].size());
        markers += text.starts_with("> <<< ");
    }
    EXPECT_GT(replies, 0);
    EXPECT_EQ(forwards, 12);
    EXPECT_GE(files, 26);
    EXPECT_EQ(markers, 4);
    const std::string state = dir.read("state.json");
    EXPECT_NE(state.find(all.back()["id"].get<std::string>()), std::string::npos);
}

}  // namespace
