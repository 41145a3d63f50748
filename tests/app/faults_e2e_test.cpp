// The real binary copying the sample server, its busiest channel's history included, while the
// services misbehave: 429s per route and global and 5xx replies on a steady tenth of the
// writes. The copy must complete, create every object and post every message once, and tell
// the operator about the rate limit.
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

// Budgets wide enough that the only 429s are the armed ones, which repeat exactly.
StandInsSettings wide_budgets() {
    StandInsSettings s;
    s.corvane.rate_limit_budget = 1000;
    return s;
}

StandInsSettings misbehaving() {
    StandInsSettings s = wide_budgets();
    s.prepare = [](sandbox::discord::Service& discord, sandbox::corvane::Service& corvane) {
        for (const char* write : {"POST", "PUT", "PATCH", "DELETE"}) {
            // Different periods, so that over a run each kind hits some request first. Each
            // 5xx costs the tool a fixed one-second back-off, so they stop after the structure
            // and the first few dozen history posts have had their share: enough to prove
            // the retries, short enough for a test.
            corvane.faults().fail(FaultTarget(6, write, "", 10), 500);
            corvane.faults().fail(FaultTarget(3, write, "", 17), 503);
            corvane.faults().rate_limit(FaultTarget(-1, write, "", 7), RETRY_AFTER);
            corvane.faults().rate_limit(FaultTarget(-1, write, "", 13), RETRY_AFTER, true);
        }
        discord.faults().rate_limit(FaultTarget(-1, "GET", "", 9), RETRY_AFTER);
        discord.faults().rate_limit(FaultTarget(-1, "GET", "", 23), RETRY_AFTER, true);
    };
    return s;
}

// The target makes every post but, now and then, loses its answer: a 500 or 502 after the post
// was stored, or the connection dropped. A tool that posted again blind would show those
// messages twice.
StandInsSettings losing_answers() {
    StandInsSettings s = wide_budgets();
    s.prepare = [](sandbox::discord::Service&, sandbox::corvane::Service& corvane) {
        const std::string hook = "/webhooks/{webhook_id}/{token}";
        const std::string bot = "/channels/{channel_id}/messages";
        corvane.faults().fail_after_serving(FaultTarget(-1, "POST", hook, 11), 500);
        corvane.faults().fail_after_serving(FaultTarget(-1, "POST", hook, 17), 502);
        corvane.faults().drop_after_serving(FaultTarget(-1, "POST", hook, 13));
        corvane.faults().drop_after_serving(FaultTarget(-1, "POST", bot, 3));
        corvane.faults().fail_after_serving(FaultTarget(-1, "POST", bot, 4), 500);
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

// What "general" shows, post by post: enough to tell a message posted twice or lost, while
// ids, which differ between runs, stay out.
Json general_as_shown(StandInsThread& services) {
    return services.inspect([](sandbox::corvane::Service& s) {
        Json shown = Json::array();
        const auto ch = s.channel_named(s.guild_id(), "general");
        if (!ch) return shown;
        for (const auto& m : s.messages((*ch)["id"].get<std::string>())) {
            Json files = Json::array();
            for (const auto& a : m["attachments"]) files.push_back(a["filename"]);
            shown.push_back({m["author"]["username"], m["content"], files, m.contains("message_reference")});
        }
        return shown;
    });
}

struct Outcome {
    std::string screen;
    Json duplicates;
    std::size_t objects = 0;
    std::map<std::string, std::size_t> mapped;  // entries per map of state.json
    Json posts;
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
    out.posts = general_as_shown(services);
    const Json state = Json::parse(dir.read("state.json"));
    for (const auto& [map, entries] : state.items()) out.mapped[map] = entries.size();
    return out;
}

TEST(EndToEndFaults, AFullCopyCompletesUnderRateLimitsAndServerErrorsWithoutDuplicates) {
    Outcome calm, faulty;
    ASSERT_NO_FATAL_FAILURE(calm = full_copy_against(wide_budgets()));
    ASSERT_NO_FATAL_FAILURE(faulty = full_copy_against(misbehaving()));
    EXPECT_NE(faulty.screen.find("corvane API rate limit: will retry after 0.05"), std::string::npos) << faulty.screen;
    EXPECT_EQ(faulty.duplicates, Json::object());
    // The same objects and mappings as a copy without faults: none lost to a failed write.
    EXPECT_EQ(faulty.objects, calm.objects);
    EXPECT_EQ(faulty.mapped, calm.mapped);
    EXPECT_EQ(calm.duplicates, Json::object());
    // Every message once, in the same order: a retried post that had in fact gone through
    // would show twice here.
    EXPECT_EQ(faulty.posts, calm.posts);
    // The 325 messages of "general" and the 6 of its two threads.
    EXPECT_EQ(calm.mapped["messages"], 331u);
}

TEST(EndToEndFaults, PostsWhoseAnswersWereLostAreKeptOnceAndMapped) {
    Outcome calm, lossy;
    ASSERT_NO_FATAL_FAILURE(calm = full_copy_against(wide_budgets()));
    ASSERT_NO_FATAL_FAILURE(lossy = full_copy_against(losing_answers()));
    EXPECT_EQ(lossy.duplicates, Json::object());
    EXPECT_EQ(lossy.objects, calm.objects);
    EXPECT_EQ(lossy.mapped, calm.mapped);
    // Every message once, in the same order, each mapped to the post that exists.
    EXPECT_EQ(lossy.posts, calm.posts);
    EXPECT_NE(lossy.screen.find("not posted again"), std::string::npos) << lossy.screen;
}

}  // namespace
