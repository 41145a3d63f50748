// Copies the history of several channels at once, as menu entry 8 does (the engine's
// copy_channel_history in a bounded task group), against both stand-in services on
// loopback with no pause between messages, and prints for each number K of channels at once:
// wall time, the floor the Corvane budgets allow, wall / floor, the 429s the tool earned,
// peak memory and CPU per message. Each K runs in a process of its own with fresh stand-ins
// (in a child of that process, so that every figure is the tool's own) and a fresh state
// folder, so no run inherits another's memory peak, windows or mappings.
// Run by hand:
//   build/server_copy_bench [channels=8] [messages per channel=200] [K list=1,2,4,8]
//                           [posts per bucket=5] [bucket window s=0.5]
//                           [global requests=100] [global window s=1]
// "floor" is what the budgets allow whatever K is: the busiest channel's posts through its
// webhook's bucket, or every request of the bot through the global budget, whichever takes
// longer; "K-floor" the same with the channels run K at a time. "429s" are those the
// Corvane stand-in refused; "bucket/global" the 429s as the tool's client told them apart.
// The state folder is made under TMPDIR (TMPDIR=/dev/shm takes the journal's flushes to disk
// out of the figures). SERVER_BENCH_LOG=1 prints the client's rate-limit records and, per
// channel, the time to its first post and the mean length of its windows.
// The generated histories carry no threads: the Discord stand-in serves a generated history
// without explicit messages, so no generated message can start one.
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <boost/asio/io_context.hpp>

#include "net/clock.hpp"
#include "net/log.hpp"
#include "sandbox/corvane/service.hpp"
#include "sandbox/discord/service.hpp"
#include "net/task_group.hpp"
#include "src/core/engine.hpp"
#include "src/ui/console.hpp"
#include "stand_ins_child.hpp"

namespace {

using Json = nlohmann::ordered_json;
constexpr std::uint64_t FIRST_SOURCE_CHANNEL = 911;
constexpr std::uint64_t FIRST_MESSAGE_ID = 175928847299117063ULL;
constexpr const char* TARGET_COMMUNITY = "1200000000000000001";

struct Setup {
    std::size_t channels = 8;
    std::size_t messages = 200;  // per channel
    std::vector<std::size_t> at_once{1, 2, 4, 8};
    int bucket_posts = 5;  // per webhook (and per channel, per route) and window
    double bucket_seconds = 0.5;
    int global_requests = 100;  // every request of the bot together, per window
    double global_seconds = 1.0;
};

// What one K's run measured; travels from its process to the parent as one line of text.
struct Measured {
    long copied = 0;
    double seconds = 0;
    double cpu_seconds = 0;
    long peak_kib = 0;
    long long requests = 0;  // Corvane API requests the stand-in let through
    long long refused = 0;   // 429s for an exhausted budget
    long long bucket_429s = 0;  // as the tool saw them: one bucket's budget
    long long global_429s = 0;  // the bot's global budget
};

// Counts the tool's own rate-limit warnings, which tell a bucket's 429 from a global one; with
// SERVER_BENCH_LOG set it also echoes the Corvane client's records to standard error, debug ones
// included, but not the gateway's (one per post).
class RateLimitWarnings : public net::log::Sink {
public:
    long long bucket = 0;
    long long global = 0;
    void write(const net::log::Record& record) override {
        if (record.message.starts_with("Rate limited on ") && !record.message.starts_with("Rate limited on bucket"))
            ++bucket;
        if (record.message.starts_with("Global rate limit hit")) ++global;
        if (std::getenv("SERVER_BENCH_LOG") && record.logger != "corvane.gateway")
            std::fprintf(stderr, "%s\n", net::log::format_line(record).c_str());
    }
};

std::string source_channel_name(std::size_t i) { return "source-" + std::to_string(i); }
std::string target_channel_name(std::size_t i) { return "copy-" + std::to_string(i); }

Json server_discord_seed(const Setup& setup) {
    auto seed = Json::parse(R"({
      "bots": [{"token": "bench-token", "user": {"id": "700", "username": "bench-bot"}}],
      "users": [{"id": "701", "username": "author", "global_name": "Author", "avatar": "abc"}],
      "guilds": [{"id": "900", "name": "Bench", "channels": []}]})");
    for (std::size_t i = 0; i < setup.channels; ++i) {
        // The channels' histories interleave in time (ids one apart, the usual 2^22 step), as
        // on a busy server, and no id is shared, as the state's message map requires.
        Json channel{{"id", std::to_string(FIRST_SOURCE_CHANNEL + i)}, {"type", 0}, {"name", source_channel_name(i)}};
        channel["generated_messages"] =
            Json{{"count", setup.messages}, {"first_id", std::to_string(FIRST_MESSAGE_ID + i)}, {"author", "701"},
                 {"content", "A message of ordinary length, about as long as a chat line tends to be:"}};
        seed["guilds"][0]["channels"].push_back(std::move(channel));
    }
    return seed;
}

sandbox::corvane::Seed server_corvane_seed(const Setup& setup) {
    Json channels = Json::array();
    for (std::size_t i = 0; i < setup.channels; ++i) channels.push_back(Json{{"name", target_channel_name(i)}, {"type", 0}});
    Json d = Json::object();
    d["bot"] = {{"token", "writer-token"}, {"user", {{"id", "1100000000000000001"}, {"username", "writer"}, {"bot", true}}}};
    d["guilds"] = Json::array({Json{{"id", TARGET_COMMUNITY}, {"name", "Target"}, {"channels", std::move(channels)}}});
    return sandbox::corvane::Seed::from_json(std::move(d));
}

// Both stand-ins in a child process; it announces the target channels' ids after the three URLs
// and reports "<requests let through> <requests refused>".
bench::StandInsChild serve_server_in_child(const Setup& setup) {
    return bench::start_stand_ins_child([&](const bench::StandInsSide& side) {
        sandbox::discord::Options discord_options;
        discord_options.bucket_limit = 0;
        sandbox::discord::Service discord(sandbox::discord::Store::from_seed(server_discord_seed(setup)),
                                          discord_options);
        sandbox::corvane::Options corvane_options;
        corvane_options.rate_limit_budget = setup.bucket_posts;
        corvane_options.rate_limit_window = net::Duration(setup.bucket_seconds);
        corvane_options.global_rate_limit_budget = setup.global_requests;
        corvane_options.global_rate_limit_window = net::Duration(setup.global_seconds);
        sandbox::corvane::Service corvane(server_corvane_seed(setup), corvane_options);
        discord.start();
        corvane.start();
        std::string lines = discord.api_url() + "\n" + discord.cdn_url() + "\n" + corvane.api_url() + "\n";
        for (std::size_t i = 0; i < setup.channels; ++i)
            lines += corvane.channel_named(TARGET_COMMUNITY, target_channel_name(i)).value()["id"].get<std::string>() + "\n";
        side.announce(lines);
        side.serve_until_stopped([&] {
            // Every routed request reaches the budgets; those refused spent nothing of them.
            long long routed = 0;
            for (const auto& e : corvane.requests().entries()) routed += !e.route.empty();
            const long long refused = corvane.rate_limits().refused();
            return std::to_string(routed - refused) + " " + std::to_string(refused);
        });
    });
}

struct CpuAndPeak {
    double cpu_seconds = 0;
    long peak_kib = 0;
};

CpuAndPeak cpu_and_peak() {
    rusage r{};
    getrusage(RUSAGE_SELF, &r);
    return {static_cast<double>(r.ru_utime.tv_sec + r.ru_stime.tv_sec) +
                static_cast<double>(r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e6,
            r.ru_maxrss};
}

// One whole-server copy with `at_once` channels at a time, as the server history screen
// drives it; runs in its own process.
Measured copy_server(const Setup& setup, std::size_t at_once) {
    const bench::StandInsChild child = serve_server_in_child(setup);
    child.point_the_tool_here();
    const std::vector<std::string> targets(child.lines.begin() + 3, child.lines.end());

    const auto dir = std::filesystem::temp_directory_path() / ("server_bench_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    std::filesystem::current_path(dir);

    const gravlin::AppConfig config = bench::bench_config(TARGET_COMMUNITY);
    std::istringstream in;
    std::ostringstream out;
    gravlin::ui::Console console(in, out);

    Measured m;
    CpuAndPeak before, after;
    const auto warnings = std::make_shared<RateLimitWarnings>();
    net::log::attach("corvane", warnings);
    // Debug records name each bucket waited for and how long.
    if (std::getenv("SERVER_BENCH_LOG")) net::log::set_threshold(net::log::Level::DEBUG);
    {
        gravlin::MigrationEngine engine(config, "state.json", console);
        std::vector<gravlin::CopyReport> reports(setup.channels);
        // Per channel, seconds from the start of the copy: its job's start, its first and its
        // last message done.
        std::vector<double> started(setup.channels, -1), first_done(setup.channels, -1), last_done(setup.channels, -1);
        net::run([&]() -> net::awaitable<void> {
            co_await engine.start_connections();
            co_await engine.read_history_names();
            before = cpu_and_peak();
            const auto start = std::chrono::steady_clock::now();
            engine.is_running = true;
            net::TaskGroup jobs;
            jobs.count = setup.channels;
            jobs.limit = at_once;
            jobs.start = [&](std::size_t index) -> net::awaitable<void> {
                [[maybe_unused]] int handled = 0;
                gravlin::MigrationEngine::MessagesDone on_messages = [&, index](int) {
                    const double now = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
                    if (first_done[index] < 0) first_done[index] = now;
                    last_done[index] = now;
                };
                started[index] = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
                handled = co_await engine.copy_channel_history(FIRST_SOURCE_CHANNEL + index, targets[index],
                                                               reports[index], on_messages);
            };
            jobs.finished = [](std::size_t index, const std::exception_ptr& failure) {
                if (failure) std::fprintf(stderr, "channel %zu failed\n", index);
            };
            jobs.fatal = [](const std::exception_ptr& failure) {
                return gravlin::MigrationEngine::stops_every_channel(failure);
            };
            co_await net::run_task_group(std::move(jobs), engine.is_running);
            m.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            after = cpu_and_peak();
            co_await engine.close_connections();
        }());
        for (const auto& r : reports) m.copied += r.created;
        if (std::getenv("SERVER_BENCH_LOG")) {
            // How long a channel took to reach its first post, and the mean length of the
            // windows its posts then took (the budget's window when the waiting is exact).
            const double windows = std::ceil(static_cast<double>(setup.messages) / setup.bucket_posts) - 1;
            for (std::size_t i = 0; i < setup.channels; ++i)
                std::fprintf(stderr, "channel %zu: started %.3f s, first post %.3f s later, windows %.4f s\n", i,
                             started[i], first_done[i] - started[i], (last_done[i] - first_done[i]) / windows);
        }
    }
    m.cpu_seconds = after.cpu_seconds - before.cpu_seconds;
    m.bucket_429s = warnings->bucket;
    m.global_429s = warnings->global;
    m.peak_kib = after.peak_kib;

    std::istringstream(child.stop()) >> m.requests >> m.refused;
    std::filesystem::current_path("/");
    std::filesystem::remove_all(dir);
    if (!out.str().empty()) std::fprintf(stderr, "printed by the tool:\n%s", out.str().c_str());
    return m;
}

// Runs copy_server in a child process so that its peak memory is its own.
Measured copy_server_alone(const Setup& setup, std::size_t at_once) {
    int fds[2];
    if (::pipe(fds) != 0) std::exit(2);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        const Measured m = copy_server(setup, at_once);
        std::ostringstream line;
        line.precision(17);
        line << m.copied << ' ' << m.seconds << ' ' << m.cpu_seconds << ' ' << m.peak_kib << ' ' << m.requests << ' '
             << m.refused << ' ' << m.bucket_429s << ' ' << m.global_429s << '\n';
        const std::string text = line.str();
        if (::write(fds[1], text.data(), text.size()) < 0) std::_Exit(2);
        std::_Exit(0);
    }
    ::close(fds[1]);
    std::string text;
    char buf[256];
    for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<std::size_t>(n));
    ::close(fds[0]);
    ::waitpid(pid, nullptr, 0);
    Measured m;
    std::istringstream(text) >> m.copied >> m.seconds >> m.cpu_seconds >> m.peak_kib >> m.requests >>
        m.refused >> m.bucket_429s >> m.global_429s;
    return m;
}

std::vector<std::size_t> k_list(const std::string& text) {
    std::vector<std::size_t> out;
    std::istringstream items(text);
    for (std::string item; std::getline(items, item, ',');)
        if (const auto k = std::strtoul(item.c_str(), nullptr, 10); k > 0) out.push_back(k);
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    auto arg = [&](int i, double fallback) { return argc > i ? std::strtod(argv[i], nullptr) : fallback; };
    Setup setup;
    setup.channels = static_cast<std::size_t>(arg(1, 8));
    setup.messages = static_cast<std::size_t>(arg(2, 200));
    if (argc > 3) setup.at_once = k_list(argv[3]);
    setup.bucket_posts = static_cast<int>(arg(4, 5));
    setup.bucket_seconds = arg(5, 0.5);
    setup.global_requests = static_cast<int>(arg(6, 100));
    setup.global_seconds = arg(7, 1.0);

    const double total = static_cast<double>(setup.channels * setup.messages);
    std::printf("%zu channels x %zu messages, no threads; budgets: %d posts per %.2f s per webhook (and per channel "
                "and route), %d requests per %.2f s for the bot\n",
                setup.channels, setup.messages, setup.bucket_posts, setup.bucket_seconds, setup.global_requests,
                setup.global_seconds);
    std::printf("%3s %8s %9s %9s %10s %8s %6s %9s %6s %13s %9s %11s\n", "K", "copied", "wall s", "floor s",
                "wall/floor", "K-floor", "ratio", "requests", "429s", "bucket/global", "peak MiB", "CPU ms/msg");
    bool all_copied = true;
    for (const std::size_t k : setup.at_once) {
        const Measured m = copy_server_alone(setup, k);
        // Each channel posts through its own webhook, so each channel's posts drain one bucket
        // of their own. The stand-in counts every routed request of the bot against the global
        // budget, webhook executions included (they carry no bot token, but RateLimits::take
        // sees them like any other route); a request its bucket refused is not counted there.
        // So the global floor is every request let through over the global budget: the webhook
        // posts, and per channel four more (the target's recent posts, its webhooks, the
        // webhook's creation, the bot's own user), and one of connecting.
        // A window opens with its first request, so n requests under b per window need
        // ceil(n / b) windows, the last of which need only have begun: (ceil(n / b) - 1)
        // windows of waiting, which is n / rate less up to one window.
        const auto wait_for = [](double n, int budget, double window) {
            return std::max(0.0, std::ceil(n / budget) - 1) * window;
        };
        const double busiest = wait_for(static_cast<double>(setup.messages), setup.bucket_posts, setup.bucket_seconds);
        const double global = wait_for(static_cast<double>(m.requests), setup.global_requests, setup.global_seconds);
        const double floor = std::max(busiest, global);
        // The same floor for K channels at once: the channels (all of one length) go in waves
        // of K, one after the other.
        const double waves = std::ceil(static_cast<double>(setup.channels) / static_cast<double>(k));
        const double k_floor = std::max(waves * busiest, global);
        const std::string split = std::to_string(m.bucket_429s) + "/" + std::to_string(m.global_429s);
        std::printf("%3zu %8ld %9.2f %9.2f %10.2f %8.2f %6.2f %9lld %6lld %13s %9.1f %11.3f\n", k, m.copied, m.seconds,
                    floor, m.seconds / floor, k_floor, m.seconds / k_floor, m.requests, m.refused, split.c_str(),
                    static_cast<double>(m.peak_kib) / 1024.0, m.copied ? m.cpu_seconds * 1000.0 / m.copied : 0.0);
        std::fflush(stdout);
        all_copied = all_copied && m.copied == static_cast<long>(total);
    }
    return all_copied ? 0 : 1;
}
