// The real binary against the stand-in services: entry 5 on the sample's forum and on its
// channel with an orphan, a private and a started thread, compared post by post; the private
// thread only when the operator asks for it.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "support/child_process.hpp"
#include "support/stand_ins_thread.hpp"
#include "support/temp_dir.hpp"

namespace {

using testing_support::PtySession;
using testing_support::StandInsThread;
using testing_support::TempDir;
using testing_support::tool_path;
using Json = nlohmann::ordered_json;

const std::string END = "> <<< END OF THREAD >>>";

// What a reader of the target sees of each post: a marker whole, a message without its time line.
std::vector<std::string> shown(const Json& posts) {
    std::vector<std::string> out;
    for (const auto& p : posts) {
        std::string text = p["content"].get<std::string>();
        if (text.starts_with("-# ")) text = text.substr(text.find('\n') + 1);
        out.push_back(text);
    }
    return out;
}

// "support" holds 8 messages in 3 threads, 1 message in 1 of them private; the forum none.
TEST(EndToEndThreads, EveryThreadAndForumPostArrivesOnceInItsPlace) {
    struct Row {
        const char* name;
        const char* source;   // its number in the channel list
        const char* channel;  // as named in both services
        const char* private_answer;  // to the question on private threads; null when none is asked
        std::string estimate;        // the messages row of the last estimate shown
        std::string success;
        std::vector<std::string> posts;
    };
    const Row rows[] = {
        {"the forum, its posts oldest first with their tags", "4", "ideas", nullptr, "│ Messages        │          5 │",
         "Success! 5 messages migrated to ideas.",
         {"> <<< THREAD: **Dark mode** >>> [Feature, UI]", "Could we get a dark theme? 🌙", "Yes please",
          "Seconded, my eyes thank you", END, "> <<< THREAD: **Crash on start** >>> [Bug]",
          "It crashes when the config is empty", END, "> <<< THREAD: **Untagged musing** >>>",
          "Just thinking out loud", END}},
        {"an orphan by its time, a started one after its message, the private one left out", "10", "support", "",
         "│ Messages        │          7 │", "Success! 4 messages migrated to support.",
         {"How do I reset my password?", "> <<< THREAD: **Lost question** >>>", "The question above is gone",
          "Still answering it", END, "Is the server down for anyone else?", "Password reset steps, step by step",
          "> <<< THREAD: **Reset steps** >>>", "Step one: open settings", END, "Thanks everyone 🙏"}},
        {"the private one asked for, by its time", "10", "support", "y", "│ Messages        │          8 │",
         "Success! 4 messages migrated to support.",
         {"How do I reset my password?", "> <<< THREAD: **Lost question** >>>", "The question above is gone",
          "Still answering it", END, "Is the server down for anyone else?", "> <<< THREAD: **Moderators only** >>>",
          "Private note 🔒", END, "Password reset steps, step by step", "> <<< THREAD: **Reset steps** >>>",
          "Step one: open settings", END, "Thanks everyone 🙏"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        StandInsThread services;
        TempDir dir;
        dir.write("config.yaml", services.config_yaml());
        {
            PtySession tool(tool_path(), dir.str(), services.env());
            ASSERT_TRUE(tool.wait_for("Select an option")) << tool.output();
            tool.send("5\r");
            ASSERT_TRUE(tool.wait_for(std::string("(") + row.source + ") " + row.channel)) << tool.output();
            ASSERT_TRUE(tool.wait_for("Select Discord Channel")) << tool.output();
            tool.send(std::string(row.source) + "\r");
            ASSERT_TRUE(tool.wait_for("Select Corvane Channel")) << tool.output();
            tool.send("N\r");  // the sample community has no such channel yet
            ASSERT_TRUE(tool.wait_for("Channel Found!")) << tool.output();
            ASSERT_TRUE(tool.wait_for("Start migration")) << tool.output();
            tool.send("\r");
            ASSERT_TRUE(tool.wait_for("Migration Summary & Estimates")) << tool.output();
            if (row.private_answer) {
                ASSERT_TRUE(tool.wait_for("│ Private threads │          1 │ 1 private thread not copied")) << tool.output();
                ASSERT_TRUE(tool.wait_for("Copy 1 private thread into its public channel? [y/n] (n): ")) << tool.output();
                tool.send(std::string(row.private_answer) + "\r");
            }
            ASSERT_TRUE(tool.wait_for("to Corvane #" + std::string(row.channel) + "?")) << tool.output();
            tool.send("y\r");
            ASSERT_TRUE(tool.wait_for(row.success, std::chrono::seconds(60))) << tool.output();
            ASSERT_TRUE(tool.wait_for("Select an option")) << tool.output();
            tool.send("q\r");
            EXPECT_EQ(tool.wait_exit(), 0);
            // The estimate the copy starts from, the last one shown: after a yes it counts the
            // private thread in, and the question is not asked again.
            const std::string& out = tool.output();
            const auto estimate = out.rfind("│ Messages        │");
            ASSERT_NE(estimate, std::string::npos) << out;
            EXPECT_EQ(out.substr(estimate, row.estimate.size()), row.estimate) << out;
            EXPECT_EQ(out.find("private thread into"), out.rfind("private thread into")) << out;
        }
        const std::string channel = row.channel;
        const Json posts = services.inspect([&](sandbox::corvane::Service& s) {
            auto ch = s.channel_named(s.guild_id(), channel);
            return ch ? s.messages((*ch)["id"].get<std::string>()) : Json::array();
        });
        EXPECT_EQ(shown(posts), row.posts);
    }
}

}  // namespace
