// Copies a 200-channel structure (20 categories of 9 channels, 20 channels outside any
// category) from the stand-in Discord service to the stand-in Corvane service over loopback,
// with no pause between items, and splits the time between REST requests and state saves.
// Run by hand from a scratch folder: build/structure_copy_bench.
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "net/log.hpp"
#include "sandbox/corvane/service.hpp"
#include "sandbox/discord/service.hpp"
#include "src/core/engine.hpp"
#include "src/ui/console.hpp"

namespace {

using Json = nlohmann::ordered_json;
using Clock = std::chrono::steady_clock;

double since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// Ids count up by one in document order, so category 0 gets 100001, its nine channels 100002 to
// 100010, and category 1 gets 100011. A category is listed ahead of its channels, which name it in
// parent_id.
Json source() {
    Json channels = Json::array();
    std::uint64_t id = 100000;
    for (int c = 0; c < 20; ++c) {
        const std::uint64_t category = ++id;
        channels.push_back({{"id", std::to_string(category)}, {"type", 4}, {"name", "category-" + std::to_string(c)}});
        for (int n = 0; n < 9; ++n)
            channels.push_back({{"id", std::to_string(++id)},
                                {"type", 0},
                                {"name", "channel-" + std::to_string(c) + "-" + std::to_string(n)},
                                {"topic", "Topic of a channel"},
                                {"parent_id", std::to_string(category)}});
    }
    // These go on from 100201 to 100220 and carry no parent_id, which puts them outside the
    // categories. The list then holds 20 * 10 + 20 = 220 entries.
    for (int n = 0; n < 20; ++n)
        channels.push_back({{"id", std::to_string(++id)}, {"type", 0}, {"name", "loose-" + std::to_string(n)}});
    return Json{{"bots", Json::array({Json{{"token", "bench-discord"}, {"user", {{"id", "700"}, {"username", "r"}}}}})},
                {"guilds", Json::array({Json{{"id", "900"}, {"name", "Bench"}, {"channels", channels}}})}};
}

}  // namespace

int main() {
    // The process id keeps runs at the same time apart. Making the folder current lets the
    // relative names state.json and saves.json below land in it, so one remove_all at the end
    // clears both.
    const auto dir = std::filesystem::temp_directory_path() / ("structure-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    std::filesystem::current_path(dir);

    sandbox::discord::Options discord_options;
    discord_options.bucket_limit = 0;
    sandbox::discord::Service discord(sandbox::discord::Store::from_seed(source()), discord_options);
    discord.start();
    discord.export_env();
    sandbox::corvane::Options corvane_options;
    corvane_options.rate_limit_budget = 1'000'000;  // the tool's own pace, not the service's
    Json target = Json::object();
    target["bot"] = {{"token", "bench-corvane"}, {"user", {{"id", "1100000000000000001"}, {"username", "w"}, {"bot", true}}}};
    target["guilds"] = Json::array({Json{{"id", "1200000000000000001"}, {"name", "Target"}}});
    sandbox::corvane::Service corvane(sandbox::corvane::Seed::from_json(target), corvane_options);
    corvane.start();
    ::setenv("CORVANE_API_URL", corvane.api_url().c_str(), 1);

    // Tokens and ids here must equal those in the two seeds above: guild 900 on the source side
    // and guild 1200000000000000001 on the target side.
    gravlin::AppConfig config;
    config.discord_bot_token = "bench-discord";
    config.corvane_bot_token = "bench-corvane";
    config.discord_server_id = "900";
    config.corvane_community_id = "1200000000000000001";
    config.migration.rate_limit_delay = std::chrono::seconds(0);
    gravlin::MigrationEngine engine(config, "state.json", gravlin::ui::Console::standard());

    // Written inside the coroutine through reference captures and read once net::run has returned.
    int items = 0;
    double copy_seconds = 0;
    rusage before{}, after{};
    net::run([&]() -> net::awaitable<void> {
        co_await engine.start_connections();
        // Counts one item per progress call and ignores the arguments. The co_return makes the
        // lambda a coroutine, as its awaitable return type needs.
        gravlin::ChannelProgress count = [&](std::string, std::string, int, int) -> net::awaitable<void> {
            ++items;
            co_return;
        };
        engine.is_running = true;
        // Both samples sit directly around migrate_channels, so connecting and closing stay out of
        // the wall time and the CPU time. RUSAGE_SELF covers the whole process, and therefore the
        // two services as well.
        getrusage(RUSAGE_SELF, &before);
        const auto start = Clock::now();
        co_await engine.migrate_channels(count);
        copy_seconds = since(start);
        getrusage(RUSAGE_SELF, &after);
        co_await engine.close_connections();
    }());

    // The same number of saves on their own: what the copy spends writing state.json.
    gravlin::MigrationState saves("saves.json");
    const auto save_start = Clock::now();
    // Each pass uses a new source id (100000, 100001 and so on), so no call merely overwrites an
    // earlier mapping.
    for (int i = 0; i < items; ++i) saves.set_channel_mapping(gravlin::SourceId(100000 + i), gravlin::TargetId(i));
    const double save_seconds = since(save_start);

    // Adds user and system time: 1 s 250000 us of user time and 0 s 500000 us of system time give
    // 1 + 0.75 = 1.75 s.
    const auto cpu = [](const rusage& u) {
        return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
               static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
    };
    const std::size_t requests = corvane.requests().entries().size();
    std::printf("items created:            %d (target channels %zu)\n", items,
                corvane.channels("1200000000000000001").size());
    // 2.2 s for 220 items prints as 10.00 ms per item. The division is in floating point, so a run
    // that copied nothing still prints and reaches the exit code.
    std::printf("structure copy:           %.3f s (%.2f ms per item)\n", copy_seconds, copy_seconds * 1000 / items);
    std::printf("CPU (tool and stand-ins): %.3f s\n", cpu(after) - cpu(before));
    std::printf("Corvane requests:         %zu in all\n", requests);
    // With 0.55 s of saves against a copy of 2.2 s this prints 2.50 ms each and 25 % of the copy.
    std::printf("state saves alone:        %.3f s for %d saves (%.2f ms each, %.0f %% of the copy)\n", save_seconds,
                items, save_seconds * 1000 / items, 100 * save_seconds / copy_seconds);
    // Step out of the scratch folder first, so that the process isn't standing in the directory it
    // deletes.
    std::filesystem::current_path(dir.parent_path());
    std::filesystem::remove_all(dir);
    // 200 entries from the categories (20 * 10, the categories themselves included) plus 20 loose
    // ones; another count makes the run fail.
    return items == 200 + 20 ? 0 : 1;
}
