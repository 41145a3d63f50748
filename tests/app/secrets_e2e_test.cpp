// The real binary at log level DEBUG, where every log line also reaches the screen: no bot
// token and no webhook token may appear in migration.log or in what the terminal was sent.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/child_process.hpp"
#include "support/copy_steps.hpp"
#include "support/stand_ins_thread.hpp"
#include "support/temp_dir.hpp"

namespace {

using Json = nlohmann::ordered_json;
using testing_support::PtySession;
using testing_support::StandInsThread;
using testing_support::TempDir;
using testing_support::tool_path;

TEST(EndToEndSecrets, NoTokenReachesTheLogOrTheScreenAtDebugLevel) {
    StandInsThread services;
    TempDir dir;
    dir.write("config.yaml", services.config_yaml("DEBUG"));
    std::string screen;
    {
        PtySession tool(tool_path(), dir.str(), services.env());
        ASSERT_TRUE(tool.wait_for("(6) Configuration [VALID]")) << tool.output();
        ASSERT_NO_FATAL_FAILURE(testing_support::run_copy(tool, testing_support::full_copy()));
        screen = tool.output();
    }
    const std::string log = dir.read("migration.log");
    ASSERT_NE(log.find(" DEBUG "), std::string::npos) << "the run logged at DEBUG";
    ASSERT_NE(screen.find(" DEBUG "), std::string::npos) << "and the screen showed it";

    auto secrets = services.inspect([](sandbox::corvane::Service& s) {
        std::vector<std::string> found{s.bot_token()};
        for (const auto& ch : s.channels(s.guild_id()))
            for (const auto& hook : s.webhooks(ch["id"].get<std::string>()))
                if (hook.contains("token") && hook["token"].is_string()) found.push_back(hook["token"]);
        return found;
    });
    ASSERT_GE(secrets.size(), 2u) << "the history copy made a webhook, whose token is checked too";
    secrets.push_back(services.discord_bot_token());
    for (const auto& secret : secrets) {
        SCOPED_TRACE(secret);
        EXPECT_EQ(log.find(secret), std::string::npos);
        EXPECT_EQ(screen.find(secret), std::string::npos);
    }
}

}  // namespace
