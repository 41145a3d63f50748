// The real binary against a source that sends more than the target can take: a message whose
// file is over the target's upload limit is posted without it (the file is never downloaded),
// and the run's report names the message as copied in part, with the file and the reason.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/child_process.hpp"
#include "support/copy_steps.hpp"
#include "support/stand_ins_thread.hpp"
#include "support/temp_dir.hpp"

using namespace std::chrono_literals;

namespace {

using Json = nlohmann::ordered_json;
using testing_support::PtySession;
using testing_support::StandInsSettings;
using testing_support::StandInsThread;
using testing_support::TempDir;
using testing_support::tool_path;

constexpr std::size_t TARGET_FILE_LIMIT = 25u << 20;

// The first message of #general gains a file a byte over the target's limit and a small one.
void add_oversized_file(sandbox::discord::Service& discord, sandbox::corvane::Service&) {
    auto& store = discord.store();
    for (auto& [id, channel] : store.channels) {
        if (channel.name != "general" || channel.messages.empty()) continue;
        auto& files = channel.messages.front().attachments;
        files.push_back({1399999999999999001ULL, "clip.mp4", "video/mp4", std::string(TARGET_FILE_LIMIT + 1, 'v')});
        files.push_back({1399999999999999002ULL, "small.txt", "text/plain", "small"});
        return;
    }
    FAIL() << "the sample has no #general with messages";
}

// The target's #general posts that carry files, as "name name ...".
std::vector<std::string> files_posted(StandInsThread& services) {
    return services.inspect([](sandbox::corvane::Service& s) {
        std::vector<std::string> out;
        for (const auto& channel : s.channels(s.guild_id())) {
            if (channel["name"] != "general") continue;
            for (const auto& post : s.messages(channel["id"].get<std::string>())) {
                std::string names;
                for (const auto& file : post.value("attachments", Json::array())) {
                    if (!names.empty()) names += ' ';
                    names += file.value("filename", std::string());
                }
                if (!names.empty()) out.push_back(names);
            }
        }
        return out;
    });
}

TEST(EndToEndHostilePayloads, AFileOverTheTargetsLimitIsLeftOutAndReportedWithItsMessage) {
    StandInsSettings settings;
    settings.prepare = add_oversized_file;
    StandInsThread services(settings);
    TempDir dir;
    dir.write("config.yaml", services.config_yaml());
    {
        PtySession tool(tool_path(), dir.str(), services.env());
        ASSERT_NO_FATAL_FAILURE(testing_support::run_copy(tool, {testing_support::full_copy().front()}));
    }
    {
        PtySession tool(tool_path(), dir.str(), services.env());
        ASSERT_TRUE(tool.wait_for("Select an option")) << tool.output();
        tool.send("8\r");
        ASSERT_TRUE(tool.wait_for("Channels to copy")) << tool.output();
        tool.send("\r");
        // The sample's private thread stays out (the default answer).
        ASSERT_TRUE(tool.wait_for("into its public channel?", 60s)) << tool.output();
        tool.send("\r");
        ASSERT_TRUE(tool.wait_for("Channels at the same time")) << tool.output();
        tool.send("2\r");
        ASSERT_TRUE(tool.wait_for("Start copying")) << tool.output();
        tool.send("y\r");
        ASSERT_TRUE(tool.wait_for("Server history copied: ", 120s)) << tool.output();
        ASSERT_TRUE(tool.wait_for("Select an option")) << tool.output();
        EXPECT_NE(tool.output().find("copied in part"), std::string::npos) << tool.output();
        tool.send("q\r");
        EXPECT_EQ(tool.wait_exit(), 0);
    }
    const std::string report = dir.read("migration-report.md");
    EXPECT_NE(report.find("## Copied in part\n"), std::string::npos) << report;
    EXPECT_NE(report.find("posted without clip.mp4 (larger than the target's 25 MiB limit)\n"), std::string::npos)
        << report;
    // The message went out with the file that fits.
    const auto posted = files_posted(services);
    EXPECT_NE(std::find(posted.begin(), posted.end(), "small.txt"), posted.end());
    // The oversized file was judged by its size alone: nobody asked the source for it.
    const bool downloaded = services.inspect_source([](sandbox::discord::Service& s) {
        for (const auto& r : s.requests())
            if (r.target.find("clip.mp4") != std::string::npos) return true;
        return false;
    });
    EXPECT_FALSE(downloaded);
}

}  // namespace
