// The real binary killed with SIGKILL at many points of the busiest sample channel's history
// copy — between posts, right after a post (before its mapping is stored), inside both threads
// and at seeded sub-millisecond offsets that land inside state saves — and each time started
// again with option C. At the end the target channel is exactly an uninterrupted copy: every
// message once and in order, each thread between one pair of markers, every reply linked.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <map>
#include <random>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/child_process.hpp"
#include "support/history_run.hpp"
#include "support/stand_ins_thread.hpp"
#include "support/state_file.hpp"
#include "support/temp_dir.hpp"

namespace {

using Json = nlohmann::ordered_json;
using testing_support::KillPoint;
using testing_support::PtySession;
using testing_support::SourceHistory;
using testing_support::StandInsThread;
using testing_support::TempDir;
using testing_support::tool_path;

// The sample's first thread takes posts 4 to 7 and its second 161 to 166 (markers included);
// kills fall before, inside and after both, and at seeded offsets in between.
std::vector<KillPoint> kill_points() {
    std::vector<KillPoint> points;
    for (std::size_t posts : {2, 4, 5, 6, 7, 40, 161, 163, 166}) points.push_back({"post " + std::to_string(posts), posts, {}});
    std::mt19937 seeded(20261215);
    for (auto [low, high] : {std::pair{9, 38}, std::pair{42, 159}, std::pair{168, 320}}) {
        for (int i = 0; i < 2; ++i) {
            const std::size_t posts = std::uniform_int_distribution<std::size_t>(low, high)(seeded);
            const std::chrono::microseconds offset(std::uniform_int_distribution<int>(0, 999)(seeded));
            points.push_back({"post " + std::to_string(posts) + " + " + std::to_string(offset.count()) + " us", posts,
                              offset});
        }
    }
    std::sort(points.begin(), points.end(), [](const auto& a, const auto& b) { return a.posts < b.posts; });
    points.erase(std::unique(points.begin(), points.end(), [](const auto& a, const auto& b) { return a.posts == b.posts; }),
                 points.end());
    return points;
}

// Source message -> the message it answers, for the replies of "general" and its threads.
std::map<std::string, std::string> replies() {
    const auto seed = Json::parse(std::ifstream(std::string(GRAVLIN_SOURCE_DIR) + "/sandbox/seeds/discord_sample.json"));
    std::map<std::string, std::string> out;
    for (const auto& ch : seed["guilds"][0]["channels"])
        for (const auto& m : ch.value("messages", Json::array()))
            if (m.contains("message_reference") && m["message_reference"].value("type", 0) == 0)
                out[m["id"].get<std::string>()] = m["message_reference"]["message_id"].get<std::string>();
    return out;
}

TEST(EndToEndHistoryContinue, KilledAnywhereAndContinuedWithCTheChannelIsCopiedExactlyOnce) {
    const auto source = SourceHistory::general();
    StandInsThread services;
    TempDir dir;
    dir.write("config.yaml", services.config_yaml());
    const std::size_t before = testing_support::general_post_count(services);

    bool continuing = false;
    for (const auto& point : kill_points()) {
        SCOPED_TRACE("killed at " + point.name);
        PtySession tool(tool_path(), dir.str(), services.env());
        ASSERT_NO_FATAL_FAILURE(testing_support::start_copy(tool, {.continuing = continuing}));
        ASSERT_NO_FATAL_FAILURE(testing_support::kill_at(tool, services, before, point));
        continuing = true;
    }
    {
        PtySession tool(tool_path(), dir.str(), services.env());
        ASSERT_NO_FATAL_FAILURE(testing_support::start_copy(tool, {.continuing = true}));
        ASSERT_TRUE(tool.wait_for(" messages migrated to general.", std::chrono::seconds(60))) << tool.output();
        tool.send("q\r");
        EXPECT_EQ(tool.wait_exit(), 0);
    }

    // What the target shows, post by post: a source message by its id, or a marker.
    const Json state = testing_support::read_state(dir.str());
    const Json posts = testing_support::general_posts(services);
    std::map<std::string, std::string> source_of, target_of;
    for (const auto& [s, t] : state["messages"].items()) {
        source_of[t.get<std::string>()] = s;
        target_of[s] = t.get<std::string>();
    }
    std::vector<std::string> shown, expected;
    for (std::size_t i = before; i < posts.size(); ++i) {
        const auto& post = posts[i];
        const std::string content = post["content"].get<std::string>();
        if (auto s = source_of.find(post["id"].get<std::string>()); s != source_of.end()) shown.push_back(s->second);
        else if (content.starts_with("> <<< THREAD: **")) shown.push_back("[thread]");
        else if (content == "> <<< END OF THREAD >>>") shown.push_back("[end]");
        else shown.push_back("unrecorded post: " + content);
    }
    for (const auto& id : source.channel) {
        expected.push_back(id);
        if (auto t = source.threads.find(id); t != source.threads.end()) {
            expected.push_back("[thread]");
            expected.insert(expected.end(), t->second.begin(), t->second.end());
            expected.push_back("[end]");
        }
    }
    EXPECT_EQ(shown, expected);

    // Every reply to a message copied before it links to that message's post.
    std::map<std::string, const Json*> post_by_id;
    for (const auto& post : posts) post_by_id[post["id"].get<std::string>()] = &post;
    std::map<std::string, std::size_t> position;
    for (std::size_t i = 0; i < source.walk.size(); ++i) position[source.walk[i]] = i;
    std::size_t linked = 0;
    for (const auto& [message, answered] : replies()) {
        if (!position.contains(message) || !position.contains(answered) || position[answered] > position[message])
            continue;
        const Json& post = *post_by_id.at(target_of[message]);
        ASSERT_TRUE(post.contains("message_reference")) << "reply " << message << " lost its link";
        EXPECT_EQ(post["message_reference"]["message_id"].get<std::string>(), target_of[answered]) << message;
        ++linked;
    }
    EXPECT_GT(linked, 0u);

    // How often a kill fell between a post and its mapping (the continued copy then adopts it).
    const std::string log = dir.read("migration.log");
    int adopted = 0;
    for (auto at = log.find("was posted before the copy stopped"); at != std::string::npos;
         at = log.find("was posted before the copy stopped", at + 1))
        ++adopted;
    RecordProperty("kill_points", static_cast<int>(kill_points().size()));
    RecordProperty("posts_adopted", adopted);
}

}  // namespace
