// The real binary copying the sample server while the services misbehave: 429s per route and
// global and 5xx replies on a steady tenth of the writes. The copy must complete, create every
// object once, and tell the operator about the rate limit.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <map>

#include "support/child_process.hpp"
#include "support/copy_steps.hpp"
#include "support/stand_ins_thread.hpp"
#include "support/temp_dir.hpp"

namespace {

using Json = nlohmann::ordered_json;
using sandbox::FaultTarget;
using testing_support::PtySession;
using testing_support::StandInsSettings;
using testing_support::StandInsThread;
using testing_support::TempDir;
using testing_support::tool_path;

// Short waits keep the run fast; the clients honour them as sent.
constexpr double RETRY_AFTER = 0.05;

StandInsSettings misbehaving() {
    StandInsSettings s;
    s.prepare = [](sandbox::discord::Service& discord, sandbox::corvane::Service& corvane) {
        for (const char* write : {"POST", "PUT", "PATCH", "DELETE"}) {
            // Different periods, so that over a run each kind hits some request first.
            corvane.faults().fail(FaultTarget(-1, write, "", 10), 500);
            corvane.faults().fail(FaultTarget(-1, write, "", 17), 503);
            corvane.faults().rate_limit(FaultTarget(-1, write, "", 7), RETRY_AFTER);
            corvane.faults().rate_limit(FaultTarget(-1, write, "", 13), RETRY_AFTER, true);
        }
        discord.faults().rate_limit(FaultTarget(-1, "GET", "", 9), RETRY_AFTER);
        discord.faults().rate_limit(FaultTarget(-1, "GET", "", 23), RETRY_AFTER, true);
    };
    return s;
}

// Names that occur more than once among the target's objects of each kind.
Json duplicates(StandInsThread& services) {
    return services.inspect([](sandbox::corvane::Service& s) {
        const auto g = s.guild_id();
        Json twice = Json::object();
        auto scan = [&](const char* kind, const Json& list) {
            std::map<std::string, int> seen;
            for (const auto& item : list) ++seen[item["name"].get<std::string>()];
            for (const auto& [name, n] : seen)
                if (n > 1) twice[kind][name] = n;
        };
        scan("channels", s.channels(g));
        scan("roles", s.roles(g));
        scan("emojis", s.emojis(g));
        scan("stickers", s.stickers(g));
        return twice;
    });
}

std::size_t objects(StandInsThread& services) {
    return services.inspect([](sandbox::corvane::Service& s) {
        const auto g = s.guild_id();
        return s.channels(g).size() + s.roles(g).size() + s.emojis(g).size() + s.stickers(g).size();
    });
}

struct Outcome {
    std::string screen;
    Json duplicates;
    std::size_t objects = 0;
    std::map<std::string, std::size_t> mapped;  // entries per map of state.json
};

Outcome full_copy_against(const StandInsSettings& settings) {
    StandInsThread services(settings);
    TempDir dir;
    dir.write("config.yaml", services.config_yaml());
    Outcome out;
    {
        PtySession tool(tool_path(), dir.str(), services.env());
        testing_support::run_copy(tool, testing_support::full_copy());
        out.screen = tool.output();
    }
    out.duplicates = duplicates(services);
    out.objects = objects(services);
    const Json state = Json::parse(dir.read("state.json"));
    for (const auto& [map, entries] : state.items()) out.mapped[map] = entries.size();
    return out;
}

TEST(EndToEndFaults, AFullCopyCompletesUnderRateLimitsAndServerErrorsWithoutDuplicates) {
    Outcome calm, faulty;
    ASSERT_NO_FATAL_FAILURE(calm = full_copy_against({}));
    ASSERT_NO_FATAL_FAILURE(faulty = full_copy_against(misbehaving()));
    EXPECT_NE(faulty.screen.find("corvane API rate limit: will retry after 0.05"), std::string::npos) << faulty.screen;
    EXPECT_EQ(faulty.duplicates, Json::object());
    // The same objects and mappings as a copy without faults: none lost to a failed write.
    EXPECT_EQ(faulty.objects, calm.objects);
    EXPECT_EQ(faulty.mapped, calm.mapped);
    EXPECT_EQ(calm.duplicates, Json::object());
}

}  // namespace
