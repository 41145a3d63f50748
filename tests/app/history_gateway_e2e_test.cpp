// The real binary copying the busiest sample channel while the Corvane gateway drops its
// connection twice (no close frame, as a lost network does): the bot must come back on its own
// and the copy must complete with every message once.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/child_process.hpp"
#include "support/history_run.hpp"
#include "support/stand_ins_thread.hpp"
#include "support/state_file.hpp"
#include "support/temp_dir.hpp"

namespace {

using Json = nlohmann::ordered_json;
using sandbox::corvane::GatewayStats;
using testing_support::PtySession;
using testing_support::SourceHistory;
using testing_support::StandInsThread;
using testing_support::TempDir;
using testing_support::tool_path;

GatewayStats drop_gateway(StandInsThread& services) {
    return services.inspect([](sandbox::corvane::Service& s) {
        s.gateway().drop_all();
        return s.gateway().stats();
    });
}

TEST(EndToEndHistoryGateway, TwoGatewayDropsDuringACopyCostNoMessage) {
    const auto source = SourceHistory::general();
    StandInsThread services;
    TempDir dir;
    dir.write("config.yaml", services.config_yaml());
    const std::size_t before = testing_support::general_post_count(services);
    GatewayStats at_first_drop, at_second_drop, at_end;
    {
        PtySession tool(tool_path(), dir.str(), services.env());
        ASSERT_NO_FATAL_FAILURE(testing_support::start_copy(tool));
        ASSERT_TRUE(testing_support::wait_for_posts(tool, services, before + 40)) << tool.output();
        at_first_drop = drop_gateway(services);
        ASSERT_TRUE(testing_support::wait_for_posts(tool, services, before + 170)) << tool.output();
        at_second_drop = drop_gateway(services);
        ASSERT_TRUE(tool.wait_for(" messages migrated to general.", std::chrono::seconds(60))) << tool.output();
        at_end = services.inspect([](sandbox::corvane::Service& s) { return s.gateway().stats(); });
        tool.send("q\r");
        EXPECT_EQ(tool.wait_exit(), 0);
    }
    // Each drop is followed by a new connection that resumes the session (or, refused that,
    // identifies again).
    EXPECT_EQ(at_first_drop.connections, 1u);
    EXPECT_GT(at_second_drop.resumes + at_second_drop.identifies, at_first_drop.resumes + at_first_drop.identifies);
    EXPECT_GT(at_end.resumes + at_end.identifies, at_second_drop.resumes + at_second_drop.identifies);
    EXPECT_EQ(at_end.resumes, 2u) << "the session survives a dropped socket";
    testing_support::expect_copied_once_in_order(source, testing_support::read_state(dir.str()),
                                                 testing_support::general_posts(services), before, 0);
}

}  // namespace
