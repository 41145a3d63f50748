// The real binary killed with SIGKILL at several points of the busiest sample channel's
// history copy, some of them at seeded sub-millisecond offsets after a post, so that kills
// land inside a state save too. After every kill the state reads back whole and maps only to
// posts that exist; each re-run starts through option M at the first uncopied message, and at
// the end every message of the channel and its threads is in the target once, in order.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <random>
#include <thread>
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


// Posts are counted on the target from the first run on, the posts each kill cut off from
// their mapping included; each point is later than the one before by more than a post, so
// that every re-run gets further. The sample's first thread takes posts 4 to 7 and its second
// 161 to 166, plus one for each kill before: no point falls inside one, because a kill there
// could only be resumed from the thread's starter message (option M names channel messages),
// which posts the starter and the thread's first part again.
std::vector<KillPoint> posts_to_kill_at() {
    std::vector<KillPoint> points = {
        {"after the first post", 1, {}},
        {"just after the first thread", 9, {}},
        {"at the 40th post", 40, {}},
        {"at the 120th post", 120, {}},
    };
    std::mt19937 seeded(20240611);
    auto draw = [&](std::size_t low, std::size_t high) {
        const std::size_t posts = std::uniform_int_distribution<std::size_t>(low, high)(seeded);
        const std::chrono::microseconds offset(std::uniform_int_distribution<int>(0, 999)(seeded));
        points.push_back({"seeded: post " + std::to_string(posts) + " + " + std::to_string(offset.count()) + " us",
                          posts, offset});
    };
    draw(10, 36);
    draw(44, 116);
    draw(124, 150);
    draw(172, 320);
    std::sort(points.begin(), points.end(), [](const auto& a, const auto& b) { return a.posts < b.posts; });
    return points;
}

TEST(EndToEndHistoryKills, EveryKillLeavesAReadableStateAndResumingThroughMCompletesTheChannelOnce) {
    const auto source = SourceHistory::general();
    StandInsThread services;
    TempDir dir;
    dir.write("config.yaml", services.config_yaml());
    const std::size_t before = testing_support::general_post_count(services);

    std::string resume_from;  // empty: from the oldest message
    std::size_t kills = 0;
    for (const auto& point : posts_to_kill_at()) {
        SCOPED_TRACE(point.name);
        {
            PtySession tool(tool_path(), dir.str(), services.env());
            ASSERT_NO_FATAL_FAILURE(testing_support::start_copy(tool, {resume_from}));
            ASSERT_NO_FATAL_FAILURE(testing_support::kill_at(tool, services, before, point));
        }
        ++kills;
        Json state;
        ASSERT_NO_THROW(state = testing_support::read_state(dir.str())) << dir.read("state.json");
        if (state.contains("messages"))
            testing_support::expect_mappings_point_at_posts(state, testing_support::general_posts(services));
        resume_from = source.first_uncopied(state.value("messages", Json::object()));
        ASSERT_FALSE(resume_from.empty());
    }
    {
        PtySession tool(tool_path(), dir.str(), services.env());
        ASSERT_NO_FATAL_FAILURE(testing_support::start_copy(tool, {resume_from}));
        ASSERT_TRUE(tool.wait_for(" messages migrated to general.", std::chrono::seconds(60))) << tool.output();
        tool.send("q\r");
        EXPECT_EQ(tool.wait_exit(), 0);
    }
    const Json state = testing_support::read_state(dir.str());
    testing_support::expect_copied_once_in_order(source, state, testing_support::general_posts(services), before,
                                                 kills);
}

}  // namespace
