#pragma once
// Both stand-in services in a child process, for the benchmarks that copy through the engine:
// every figure the parent takes (CPU, memory, disk) is then the tool's own. The child builds and
// starts the services, announces what the tool needs to reach them (one line each: the Discord
// API, the Discord CDN, the Corvane API, then whatever ids the benchmark wants), and serves
// until SIGTERM, when it writes one report line of the benchmark's choosing. Not a test
// support file: benchmarks only, one child per call.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <boost/asio/signal_set.hpp>

#include "net/async.hpp"
#include "src/config.hpp"

namespace bench {

// The child's end: what the benchmark's `serve` calls once its services run.
class StandInsSide {
public:
    StandInsSide(int lines_fd, int report_fd) : lines_fd_(lines_fd), report_fd_(report_fd) {}

    // The lines the parent gets (each ending in a line break).
    void announce(const std::string& lines) const {
        if (::write(lines_fd_, lines.data(), lines.size()) < 0) std::_Exit(2);
        ::close(lines_fd_);
    }
    // Serves on the loop until SIGTERM, then writes `report()` for the parent and ends the child.
    [[noreturn]] void serve_until_stopped(const std::function<std::string()>& report) const {
        boost::asio::signal_set stop(net::io(), SIGTERM);
        stop.async_wait([&](const boost::system::error_code&, int) {
            const std::string text = report() + "\n";
            if (::write(report_fd_, text.data(), text.size()) < 0) std::_Exit(2);
            std::_Exit(0);
        });
        net::io().run();
        std::_Exit(0);
    }

private:
    int lines_fd_;
    int report_fd_;
};

// The parent's end.
struct StandInsChild {
    pid_t pid = -1;
    std::vector<std::string> lines;  // as announced: Discord API, CDN, Corvane API, then the benchmark's
    int report = -1;

    // Points the tool of this process at the services.
    void point_the_tool_here() const {
        ::setenv("DISCORD_API_URL", lines.at(0).c_str(), 1);
        ::setenv("DISCORD_CDN_URL", lines.at(1).c_str(), 1);
        ::setenv("CORVANE_API_URL", lines.at(2).c_str(), 1);
    }
    // Ends the child; returns its report line (empty when it wrote none).
    std::string stop() const {
        ::kill(pid, SIGTERM);
        std::string text;
        char buf[256];
        for (ssize_t n; (n = ::read(report, buf, sizeof buf)) > 0;) text.append(buf, static_cast<std::size_t>(n));
        ::close(report);
        ::waitpid(pid, nullptr, 0);
        return text;
    }
};

// Forks; the child runs `serve(side)`, which builds and starts its services, calls
// side.announce(...) and then side.serve_until_stopped(...). Returns once the child announced.
template <class Serve>
StandInsChild start_stand_ins_child(Serve serve) {
    int fds[2], report_fds[2];
    if (::pipe(fds) != 0 || ::pipe(report_fds) != 0) std::exit(2);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        ::close(report_fds[0]);
        serve(StandInsSide(fds[1], report_fds[1]));
        std::_Exit(0);
    }
    ::close(fds[1]);
    ::close(report_fds[1]);
    std::string text;
    char buf[512];
    for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<std::size_t>(n));
    ::close(fds[0]);
    StandInsChild child{pid, {}, report_fds[0]};
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) child.lines.push_back(line);
    return child;
}

// The settings the benchmarks give the tool: the stand-ins' bots, no pause between messages.
inline gravlin::AppConfig bench_config(const std::string& community) {
    gravlin::AppConfig config;
    config.discord_bot_token = "bench-token";
    config.corvane_bot_token = "writer-token";
    config.discord_server_id = "900";
    config.corvane_community_id = community;
    config.migration.rate_limit_delay = std::chrono::seconds(0);
    return config;
}

}  // namespace bench
