/*
 * Starts a child program with an adjusted environment and collects its output, either
 * interactively on a pseudo-terminal or in one go over pipes. Both ways build the environment
 * before forking, share the same exec step and turn the wait status into a single number. An
 * interactive session appends what it reads to one growing buffer, and a cursor in it marks the
 * end of the last match, so each search sees only newer text. The stored exit status doubles as
 * the mark that the child has been reaped, and later calls check it before waiting again.
 */
#include "app/support/child_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <vector>

extern char** environ;

namespace testing_support {
namespace {

using Clock = std::chrono::steady_clock;

// Called in the child after fork: only async-signal-safe work until exec.
[[noreturn]] void exec_child(const std::string& binary, const std::string& cwd, std::vector<char*>& envp) {
    // _exit skips the exit handlers and stdio buffers inherited from the parent, which would
    // otherwise run or be flushed twice. Status 126 means the directory could not be entered, 127
    // that the binary could not be executed.
    if (::chdir(cwd.c_str()) != 0) ::_exit(126);
    char* argv[] = {const_cast<char*>(binary.c_str()), nullptr};
    ::execve(binary.c_str(), argv, envp.data());
    ::_exit(127);
}

// Built before the fork, since allocating memory is not async-signal-safe. The pointers refer to
// strings in store, so the object must stay alive and unchanged until exec.
struct Environment {
    std::vector<std::string> store;
    std::vector<char*> pointers;
    explicit Environment(const EnvChanges& changes) {
        for (char** e = environ; e && *e; ++e) {
            std::string entry = *e;
            auto name = entry.substr(0, entry.find('='));
            // Dropping inherited entries that have a change avoids duplicates: NO_COLOR=0 with a
            // change to "1" yields only NO_COLOR=1.
            if (!changes.contains(name)) store.push_back(entry);
        }
        for (const auto& [name, value] : changes)
            if (value) store.push_back(name + "=" + *value);
        // Pointers are taken only once store is complete, because a push_back may reallocate and
        // move the strings. The closing null ends the list for execve.
        for (auto& s : store) pointers.push_back(s.data());
        pointers.push_back(nullptr);
    }
};

// An exit code is kept as it is, and death by a signal becomes 128 plus its number, so SIGKILL (9)
// gives 137.
std::optional<int> decode(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    return 128 + WTERMSIG(status);
}

}  // namespace

std::string tool_path() {
    const char* dir = std::getenv("GRAVLIN_BUILD_DIR");
    return std::string(dir ? dir : ".") + "/corvane-gravlin";
}

PtySession::PtySession(const std::string& binary, const std::string& cwd, const EnvChanges& env) {
    Environment e(env);
    winsize ws{};
    // A fixed window size keeps the child's layout, and so the texts searched for, independent of
    // the terminal running the tests.
    ws.ws_row = 40;
    ws.ws_col = 100;
    pid_ = ::forkpty(&master_, nullptr, nullptr, &ws);
    if (pid_ < 0) throw std::runtime_error(std::string("forkpty: ") + std::strerror(errno));
    if (pid_ == 0) exec_child(binary, cwd, e.pointers);
}

PtySession::~PtySession() {
    // Once a status is stored the child is reaped and its pid may belong to another process, so it
    // must not be signalled.
    if (pid_ > 0 && !status_) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) ::close(master_);
}

// False covers a timeout as well as a closed terminal, so callers check the child itself to tell
// them apart.
bool PtySession::read_some(std::chrono::milliseconds limit) {
    pollfd p{master_, POLLIN, 0};
    int rc = ::poll(&p, 1, static_cast<int>(limit.count()));
    if (rc <= 0) return false;
    char buf[4096];
    ssize_t n = ::read(master_, buf, sizeof buf);
    if (n <= 0) return false;  // EIO: the child closed the terminal
    output_.append(buf, static_cast<std::size_t>(n));
    return true;
}

bool PtySession::wait_for(std::string_view text, std::chrono::milliseconds limit) {
    auto deadline = Clock::now() + limit;
    for (;;) {
        auto at = output_.find(text, cursor_);
        if (at != std::string::npos) {
            cursor_ = at + text.size();
            return true;
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) return false;
        // Waits in slices of at most 200 ms, so a child's exit is noticed long before the full
        // limit.
        if (!read_some(std::min(left, std::chrono::milliseconds(200)))) {
            int status = 0;
            // A child can be reaped only once, so the status is kept here for a later wait_exit.
            if (!status_ && ::waitpid(pid_, &status, WNOHANG) == pid_) status_ = decode(status);
            if (status_) {
                // Drain what the child wrote before it ended, then give up if still absent.
                while (read_some(std::chrono::milliseconds(50))) {}
                at = output_.find(text, cursor_);
                if (at == std::string::npos) return false;
                cursor_ = at + text.size();
                return true;
            }
        }
    }
}

void PtySession::send(std::string_view bytes) {
    [[maybe_unused]] auto n = ::write(master_, bytes.data(), bytes.size());
}

std::optional<int> PtySession::wait_exit(std::chrono::milliseconds limit) {
    auto deadline = Clock::now() + limit;
    while (!status_) {
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            status_ = decode(status);
            break;
        }
        if (Clock::now() > deadline) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
            // With no status and pid -1, the destructor does not signal or wait for this child
            // again.
            status_ = std::nullopt;
            pid_ = -1;
            return std::nullopt;
        }
        // Reading while waiting keeps the terminal's buffer from filling up, which could block the
        // child in a write and stop it from exiting.
        read_some(std::chrono::milliseconds(50));
    }
    while (read_some(std::chrono::milliseconds(50))) {}
    return status_;
}

PipeResult run_with_pipes(const std::string& binary, const std::string& cwd, const EnvChanges& env,
                          const std::string& input, std::chrono::milliseconds limit) {
    Environment e(env);
    int in_pipe[2], out_pipe[2];
    if (::pipe(in_pipe) != 0 || ::pipe(out_pipe) != 0) throw std::runtime_error("pipe");
    pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(in_pipe[0], STDIN_FILENO);
        ::dup2(out_pipe[1], STDOUT_FILENO);
        ::close(in_pipe[0]);
        ::close(in_pipe[1]);
        ::close(out_pipe[0]);
        ::close(out_pipe[1]);
        ::setsid();  // no controlling terminal either
        exec_child(binary, cwd, e.pointers);
    }
    ::close(in_pipe[0]);
    ::close(out_pipe[1]);
    // Without this, writing to a child that has already closed its input would kill the test
    // process. The setting stays in force for the whole process.
    signal(SIGPIPE, SIG_IGN);
    [[maybe_unused]] auto n = ::write(in_pipe[1], input.data(), input.size());
    ::close(in_pipe[1]);

    PipeResult result;
    auto deadline = Clock::now() + limit;
    char buf[4096];
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) {
            ::kill(pid, SIGKILL);
            break;
        }
        pollfd p{out_pipe[0], POLLIN, 0};
        // A timeout goes back to the deadline check above, which kills the child.
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
        ssize_t got = ::read(out_pipe[0], buf, sizeof buf);
        // A read of 0 means that no process holds the write end open any more, which is why the
        // parent closed its own copy before the loop.
        if (got <= 0) break;
        result.output.append(buf, static_cast<std::size_t>(got));
    }
    ::close(out_pipe[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (Clock::now() <= deadline) result.status = decode(status);
    return result;
}

}  // namespace testing_support
