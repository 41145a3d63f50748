// Copies a long channel history with the engine against both stand-in services on loopback,
// with no pause between messages, and prints what the copy costs the tool: messages per second,
// CPU seconds per 1,000 messages, peak memory and bytes written to disk per message. The
// stand-ins run in a child process so that every figure is the tool's own.
// Run by hand:
//   build/history_copy_bench [messages=10000] [mappings already stored=10000]
//   build/history_copy_bench attachment [megabytes=50]   (one message with one attachment)
//   build/history_copy_bench budget [requests=50] [seconds=1] [messages=1000]
// The last gives the Corvane stand-in that request budget per bucket and window, as a real
// service's rate limit, and reports the posts per second achieved against the budget's rate
// and how many 429s the tool earned by not waiting a reset out.
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <boost/asio/io_context.hpp>

#include "net/clock.hpp"
#include "sandbox/corvane/service.hpp"
#include "sandbox/discord/service.hpp"
#include "src/core/engine.hpp"
#include "src/ui/console.hpp"
#include "stand_ins_child.hpp"

namespace {

using Json = nlohmann::ordered_json;
constexpr std::uint64_t CHANNEL = 911;
constexpr const char* COMMUNITY = "1200000000000000001";

struct Usage {
    double cpu_seconds = 0;
    long peak_kib = 0;
    long long disk_bytes = 0;     // write_bytes: what reached the block layer
    long long written_bytes = 0;  // wchar: what write() was handed
};

long long io_field(const std::string& name) {
    std::ifstream io("/proc/self/io");
    std::string key;
    long long value = 0;
    while (io >> key >> value)
        if (key == name + ":") return value;
    return 0;
}

Usage usage_now() {
    rusage r{};
    getrusage(RUSAGE_SELF, &r);
    Usage u;
    u.cpu_seconds = static_cast<double>(r.ru_utime.tv_sec + r.ru_stime.tv_sec) +
                    static_cast<double>(r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e6;
    u.peak_kib = r.ru_maxrss;
    u.disk_bytes = io_field("write_bytes");
    u.written_bytes = io_field("wchar");
    return u;
}

Json discord_seed(std::size_t count) {
    auto seed = Json::parse(R"({
      "bots": [{"token": "bench-token", "user": {"id": "700", "username": "bench-bot"}}],
      "users": [{"id": "701", "username": "author", "global_name": "Author", "avatar": "abc"}],
      "guilds": [{"id": "900", "name": "Bench", "channels": [{"id": "911", "type": 0, "name": "long"}]}]})");
    if (count > 0)
        seed["guilds"][0]["channels"][0]["generated_messages"] =
            Json{{"count", count}, {"first_id", "175928847299117063"}, {"author", "701"},
                 {"content", "A message of ordinary length, about as long as a chat line tends to be:"}};
    return seed;
}

sandbox::corvane::Seed corvane_seed() {
    Json d = Json::object();
    d["bot"] = {{"token", "writer-token"}, {"user", {{"id", "1100000000000000001"}, {"username", "writer"}, {"bot", true}}}};
    d["guilds"] = Json::array({Json{{"id", COMMUNITY}, {"name", "Target"},
                                    {"channels", Json::array({Json{{"name", "copy"}, {"type", 0}}})}}});
    return sandbox::corvane::Seed::from_json(std::move(d));
}

struct Budget {
    int requests = 1'000'000'000;  // per bucket and window: no limit in practice
    double seconds = 1.0;
};

// Both stand-ins in a child process; it announces the target channel id after the three URLs
// and reports the count of requests its rate limits refused.
bench::StandInsChild serve_in_child(std::size_t count, std::size_t attachment_mb, Budget budget) {
    return bench::start_stand_ins_child([&](const bench::StandInsSide& side) {
        auto store = sandbox::discord::Store::from_seed(discord_seed(count));
        if (attachment_mb > 0) {
            sandbox::discord::StoredMessage m;
            m.id = 175928847299117063ULL;
            m.author_id = 701;
            m.content = "A big file";
            m.attachments.push_back({175928847299117064ULL, "big.bin", "application/octet-stream",
                                     std::string(attachment_mb << 20, 'x')});
            store.add_message(CHANNEL, std::move(m));
        }
        sandbox::discord::Options discord_options;
        discord_options.bucket_limit = 0;
        sandbox::discord::Service discord(std::move(store), discord_options);
        sandbox::corvane::Options corvane_options;
        corvane_options.rate_limit_budget = budget.requests;
        corvane_options.rate_limit_window = net::Duration(budget.seconds);
        sandbox::corvane::Service corvane(corvane_seed(), corvane_options);
        discord.start();
        corvane.start();
        side.announce(discord.api_url() + "\n" + discord.cdn_url() + "\n" + corvane.api_url() + "\n" +
                      corvane.channel_named(COMMUNITY, "copy").value()["id"].get<std::string>() + "\n");
        side.serve_until_stopped([&] { return std::to_string(corvane.rate_limits().refused()); });
    });
}

// A state file already holding `count` message mappings, as a long-used one would.
void preload_state(std::size_t count) {
    std::ofstream out("state.json");
    out << "{\n    \"channels\": {},\n    \"categories\": {},\n    \"roles\": {},\n    \"emojis\": {},\n"
           "    \"stickers\": {},\n    \"last_message_timestamps\": {},\n    \"messages\": {";
    for (std::size_t i = 0; i < count; ++i)
        out << (i ? ",\n" : "\n") << "        \"" << 100000000000000000ULL + i << "\": \"" << 200000000000000000ULL + i
            << "\"";
    out << (count ? "\n    }\n}" : "}\n}");
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    const bool attachment = mode == "attachment";
    const bool budgeted = mode == "budget";
    auto arg = [&](int i, double fallback) { return argc > i ? std::strtod(argv[i], nullptr) : fallback; };
    std::size_t count = 0, preload = 0, megabytes = 0;
    Budget budget;
    if (attachment) {
        megabytes = static_cast<std::size_t>(arg(2, 50));
    } else if (budgeted) {
        budget.requests = static_cast<int>(arg(2, 50));
        budget.seconds = arg(3, 1.0);
        count = static_cast<std::size_t>(arg(4, 1000));
    } else {
        count = static_cast<std::size_t>(arg(1, 10'000));
        preload = static_cast<std::size_t>(arg(2, 10'000));
    }

    const bench::StandInsChild child = serve_in_child(count, megabytes, budget);
    child.point_the_tool_here();

    const auto dir = std::filesystem::temp_directory_path() / ("history_bench_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    std::filesystem::current_path(dir);
    preload_state(preload);

    const gravlin::AppConfig config = bench::bench_config(COMMUNITY);
    std::istringstream in;
    std::ostringstream out;
    gravlin::ui::Console console(in, out);
    const Usage idle = usage_now();

    int copied = 0;
    double seconds = 0;
    Usage before, after;
    std::size_t mapped = 0;
    {
        gravlin::MigrationEngine engine(config, "state.json", console);
        net::run([&]() -> net::awaitable<void> {
            co_await engine.start_connections();
            before = usage_now();
            const auto start = std::chrono::steady_clock::now();
            engine.is_running = true;
            copied = co_await engine.migrate_messages(CHANNEL, child.lines.at(3));
            seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            after = usage_now();
            co_await engine.close_connections();
        }());
        mapped = engine.state.message_map().size();
    }
    const std::string refused = child.stop();
    std::filesystem::current_path("/");
    std::filesystem::remove_all(dir);

    const double per_message = copied ? 1.0 / copied : 0;
    std::printf("messages copied:               %d (mappings now %zu, %zu stored before)\n", copied, mapped, preload);
    std::printf("time:                          %.2f s\n", seconds);
    std::printf("messages per second:           %.0f\n", copied / seconds);
    std::printf("CPU seconds per 1,000 messages: %.3f\n", (after.cpu_seconds - before.cpu_seconds) * 1000 * per_message);
    std::printf("peak resident (tool only):     %ld KiB (%ld KiB before connecting)\n", after.peak_kib, idle.peak_kib);
    std::printf("written per message:           %.0f bytes handed to write(), %.0f bytes to disk\n",
                static_cast<double>(after.written_bytes - before.written_bytes) * per_message,
                static_cast<double>(after.disk_bytes - before.disk_bytes) * per_message);
    if (budgeted) {
        // The whole copy posts through one webhook, so one bucket sets the pace. Its first
        // window opens with the first post, so within the copy's time the budget allowed at
        // most one full budget per window begun.
        const double windows = std::ceil(seconds / budget.seconds);
        const double allowed = budget.requests * windows;
        std::printf("allowed by the budget:         %.0f posts in %.0f windows (%d per %.2f s)\n", allowed, windows,
                    budget.requests, budget.seconds);
        std::printf("achieved / allowed:            %.1f %%\n", 100.0 * copied / allowed);
    }
    std::printf("429s for an exhausted budget:  %s", refused.empty() ? "unknown\n" : refused.c_str());
    if (!out.str().empty()) std::printf("printed by the tool:\n%s", out.str().c_str());
    return copied == static_cast<int>(attachment ? 1 : count) ? 0 : 1;
}
