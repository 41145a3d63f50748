/*
 * Starts this program again in the first terminal emulator that can be spawned, then ends the
 * current process. The streams and an environment marker decide whether that is needed; the
 * command line and a copy of the environment are then built once and reused for each terminal
 * tried. The marker in that copy keeps the new process from relaunching again. When no terminal
 * starts, control returns to the caller and the program carries on where it is.
 */
#include "app/relaunch.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// POSIX leaves it to the program to declare this variable.
extern char** environ;

namespace gravlin::app {
namespace {

constexpr const char* DEBUG_LOG = "/tmp/gravlin_terminal_debug.log";
constexpr const char* MARKER = "CORVANE_GRAVLIN_RELAUNCHED";

struct Terminal {
    const char* name;
    const char* fixed_arg;  // nullptr: the command follows the name directly
};

// Tried in this order; the first one that starts wins.
constexpr Terminal TERMINALS[] = {
    {"gnome-terminal", "--"}, {"ptyxis", "--"},        {"x-terminal-emulator", "-e"}, {"kgx", "-e"},
    {"konsole", "-e"},        {"xfce4-terminal", "-e"}, {"lxterminal", "-e"},          {"mate-terminal", "-e"},
    {"alacritty", "-e"},      {"kitty", nullptr},       {"xterm", "-e"},
};

// The executable named `name` on the search path, as a path usable with posix_spawn.
std::optional<std::string> find_on_path(const char* name) {
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
    std::size_t start = 0;
    for (;;) {
        auto colon = dirs.find(':', start);
        std::string dir = dirs.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
        // An empty entry stands for the current folder, so "/usr/bin::/bin" gives "./xterm" as its
        // second candidate.
        std::string candidate = (dir.empty() ? std::string(".") : dir) + "/" + name;
        struct stat st {};
        // The file type is checked too, because a directory can also carry execute permission.
        // stat follows symbolic links, so a link to a program counts.
        if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(candidate.c_str(), X_OK) == 0)
            return candidate;
        // Tested after the candidate, so that the last entry, which has no colon behind it, is
        // still tried.
        if (colon == std::string::npos) return std::nullopt;
        start = colon + 1;
    }
}

// The program's own path made absolute. A bare name came from a search-path look-up, not from
// the working directory, so the kernel's record of the executable is the only sound answer.
std::string own_executable(const char* argv0) {
    std::error_code ec;
    // The terminal may run the command from another folder, so a relative path is resolved here:
    // "bin/tool" started in /srv becomes "/srv/bin/tool". The error_code overloads report failure
    // without throwing.
    if (argv0 && std::strchr(argv0, '/')) return std::filesystem::absolute(argv0, ec).string();
    auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec) return self.string();
    return std::filesystem::absolute(argv0 ? argv0 : "corvane-gravlin", ec).string();
}

}  // namespace

void append_debug_log(const char* line) {
    int fd = ::open(DEBUG_LOG, O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return;
    auto len = std::strlen(line);
    [[maybe_unused]] auto written = ::write(fd, line, len);
    ::close(fd);
}

void relaunch_in_terminal(int argc, char** argv) {
#ifndef __linux__
    (void)argc;
    (void)argv;
    return;
#else
    // One stream on a terminal is enough to stay, so redirected output or piped input alone opens
    // no window.
    if (::isatty(STDIN_FILENO) || ::isatty(STDOUT_FILENO)) return;
    const char* marker = std::getenv(MARKER);
    // A marker that is set but empty counts as absent.
    if (marker && *marker) return;

    std::string line = std::string("Relaunching... isatty=false, env=") + (marker ? "" : "(unset)") + "\n";
    append_debug_log(line.c_str());

    std::vector<std::string> command{own_executable(argc > 0 ? argv[0] : nullptr)};
    for (int i = 1; i < argc; ++i) command.emplace_back(argv[i]);

    std::vector<std::string> env_store;
    // Drops an existing marker entry, so the copy holds just the one added below. The check for
    // '=' keeps variables whose names merely begin with the marker's name.
    for (char** e = environ; e && *e; ++e)
        if (std::strncmp(*e, MARKER, std::strlen(MARKER)) != 0 || (*e)[std::strlen(MARKER)] != '=')
            env_store.emplace_back(*e);
    env_store.push_back(std::string(MARKER) + "=1");
    std::vector<char*> envp;
    // Pointers are taken only once env_store is complete: growing the vector moves its strings,
    // and the text of a short string moves with it.
    for (auto& e : env_store) envp.push_back(e.data());
    envp.push_back(nullptr);

    for (const auto& term : TERMINALS) {
        auto path = find_on_path(term.name);
        if (!path) continue;
        append_debug_log((std::string("Found terminal: ") + term.name + "\n").c_str());
        // The first element becomes the terminal's argv[0]. With "--" the list reads
        // gnome-terminal, --, program, arguments; for kitty the program follows the name directly.
        std::vector<std::string> args{term.name};
        if (term.fixed_arg) args.emplace_back(term.fixed_arg);
        args.insert(args.end(), command.begin(), command.end());
        std::vector<char*> argvp;
        for (auto& a : args) argvp.push_back(a.data());
        argvp.push_back(nullptr);

        // Its own session, so the window outlives this process, which ends right away.
        posix_spawnattr_t attr;
        posix_spawnattr_init(&attr);
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
        pid_t pid = 0;
        int rc = ::posix_spawn(&pid, path->c_str(), nullptr, &attr, argvp.data(), envp.data());
        posix_spawnattr_destroy(&attr);
        if (rc == 0) std::exit(0);
        // posix_spawn returns the error number itself instead of setting errno, hence
        // strerror(rc). The loop then goes on to the next terminal.
        append_debug_log((std::string("Failed to launch ") + term.name + ": " + std::strerror(rc) + "\n").c_str());
    }
#endif
}

}  // namespace gravlin::app
