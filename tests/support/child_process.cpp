/*
 * Starts programs with fork and exec and collects their output under a time limit. ChildProcess
 * serves a dialogue: its waiting calls gather output through read_some() into one buffer, which
 * wait_for() searches from a moving cursor. The two run functions instead start a program, wait
 * for it and return everything at once. Each way builds an ExecPlan before forking and ends the
 * child's branch in exec_child(). A child may be reaped only once, and its process id must not be
 * signalled after that.
 */
#include "support/child_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

extern char** environ;

namespace testing_support {
namespace {

using Clock = std::chrono::steady_clock;

// Everything exec needs, built before fork: the child may only make async-signal-safe calls.
struct ExecPlan {
    std::vector<std::string> arg_store;
    std::vector<char*> argv;
    std::vector<std::string> env_store;
    std::vector<char*> envp;

    // Pointers are taken only after a store is complete. Growing the vector would move the
    // strings, and a short string keeps its characters inside the object, so earlier pointers
    // would dangle. For the same reason a plan must not be copied.
    ExecPlan(const std::string& binary, const std::vector<std::string>& args, const EnvChanges& changes) {
        arg_store.push_back(binary);
        arg_store.insert(arg_store.end(), args.begin(), args.end());
        for (auto& a : arg_store) argv.push_back(a.data());
        argv.push_back(nullptr);
        for (char** e = environ; e && *e; ++e) {
            std::string entry = *e;
            // Inherited variables named in `changes` are dropped here, and the loop below adds
            // back those with a value. A variable mapped to nullopt therefore disappears, and no
            // name occurs twice.
            if (!changes.contains(entry.substr(0, entry.find('=')))) env_store.push_back(entry);
        }
        for (const auto& [name, value] : changes)
            if (value) env_store.push_back(name + "=" + *value);
        for (auto& s : env_store) envp.push_back(s.data());
        envp.push_back(nullptr);
    }
};

[[noreturn]] void exec_child(const std::string& cwd, ExecPlan& plan) {
    // The directory changes before execve, so a relative binary path is resolved against `cwd`.
    // Failures leave through _exit, which skips the exit handlers and stream buffers copied from
    // the test process; 126 and 127 follow the shell's convention.
    if (::chdir(cwd.c_str()) != 0) ::_exit(126);
    ::execve(plan.argv[0], plan.argv.data(), plan.envp.data());
    ::_exit(127);
}

// Exit code 3 gives 3, and death by SIGKILL (9) gives 137. The status must come from a successful
// waitpid.
std::optional<int> decode(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    return 128 + WTERMSIG(status);
}

}  // namespace

std::string tool_path() {
    const char* dir = std::getenv("GRAVLIN_BUILD_DIR");
    // Without the variable the path is "./corvane-gravlin", which is then looked up in the child's
    // working directory.
    return std::string(dir ? dir : ".") + "/corvane-gravlin";
}

ChildProcess::ChildProcess(const std::string& binary, const std::vector<std::string>& args, const std::string& cwd,
                           const EnvChanges& env, Output output) {
    ExecPlan plan(binary, args, env);
    if (output == Output::TERMINAL) {
        winsize ws{};
        ws.ws_row = 40;
        ws.ws_col = 100;
        // forkpty makes the new terminal the child's standard streams and its controlling
        // terminal, and leaves the master side in fd_. A program asking for the window size gets
        // 40 rows by 100 columns.
        pid_ = ::forkpty(&fd_, nullptr, nullptr, &ws);
        if (pid_ < 0) throw std::runtime_error(std::string("forkpty: ") + std::strerror(errno));
        if (pid_ == 0) exec_child(cwd, plan);
        return;
    }
    int fds[2];
    // O_CLOEXEC closes both original ends at exec. The copies made by dup2 do not inherit the
    // flag, so standard output and error stay open.
    if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
    if (pid_ == 0) {
        ::dup2(fds[1], STDOUT_FILENO);
        ::dup2(fds[1], STDERR_FILENO);
        exec_child(cwd, plan);
    }
    ::close(fds[1]);
    fd_ = fds[0];
}

ChildProcess::~ChildProcess() {
    // A child whose status is known was already reaped, and its id may belong to another process.
    // The test for a positive id matters too: kill with -1 would signal every process it may
    // reach.
    if (pid_ > 0 && !status_) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    if (fd_ >= 0) ::close(fd_);
}

// False means no data for whatever reason: time ran out, the output ended or a call failed.
// `limit` must not be negative, since poll would then wait without end.
bool ChildProcess::read_some(std::chrono::milliseconds limit) {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(limit.count())) <= 0) return false;
    char buf[4096];
    const auto n = ::read(fd_, buf, sizeof buf);
    if (n <= 0) return false;  // end of the pipe, or EIO once the child closed the terminal
    output_.append(buf, static_cast<std::size_t>(n));
    return true;
}

bool ChildProcess::ended() {
    int status = 0;
    // The status is stored because waitpid can deliver it only once; later calls answer from
    // status_.
    if (!status_ && pid_ > 0 && ::waitpid(pid_, &status, WNOHANG) == pid_) status_ = decode(status);
    return status_.has_value();
}

bool ChildProcess::wait_for(std::string_view text, std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    for (;;) {
        // Searching the gathered output finds a text split across two reads. With "ok ok", a first
        // wait for "ok" leaves the cursor at 2 and a second one finds position 3, so a repeated
        // prompt has to appear anew.
        auto at = output_.find(text, cursor_);
        if (at != std::string::npos) {
            cursor_ = at + text.size();
            return true;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) return false;
        if (!read_some(std::min(left, std::chrono::milliseconds(200))) && ended()) {
            // Drain what the child wrote before it ended, then give up if still absent.
            while (read_some(std::chrono::milliseconds(50))) {}
            // The text may have arrived between the last read and the end of the child, hence the
            // second search.
            at = output_.find(text, cursor_);
            if (at == std::string::npos) return false;
            cursor_ = at + text.size();
            return true;
        }
    }
}

void ChildProcess::pump(std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    // Time is checked after reading, so even a limit of zero takes what is already waiting, up to
    // one buffer.
    while (read_some(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now())) &&
           Clock::now() < deadline) {}
}

void ChildProcess::send(std::string_view bytes) {
    [[maybe_unused]] auto n = ::write(fd_, bytes.data(), bytes.size());
}

void ChildProcess::signal(int number) {
    if (pid_ > 0 && !status_) ::kill(pid_, number);
}

std::optional<int> ChildProcess::wait_exit(std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    while (!ended()) {
        if (Clock::now() > deadline) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
            // Marks the child as reaped, so that signal() and the destructor leave the id alone.
            pid_ = -1;
            return std::nullopt;
        }
        // Reading while waiting lets a child blocked on a full buffer go on and exit, and it also
        // paces the loop.
        read_some(std::chrono::milliseconds(50));
    }
    while (read_some(std::chrono::milliseconds(50))) {}
    return status_;
}

PipeResult run_with_pipes(const std::string& binary, const std::string& cwd, const EnvChanges& env,
                          const std::string& input, std::chrono::milliseconds limit) {
    ExecPlan plan(binary, {}, env);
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
        // The original ends were closed by hand because these pipes lack O_CLOEXEC. A child still
        // holding the write end of its own input would never see that input end.
        exec_child(cwd, plan);
    }
    ::close(in_pipe[0]);
    ::close(out_pipe[1]);
    ::signal(SIGPIPE, SIG_IGN);
    // With SIGPIPE ignored, a child that exits without reading causes a write error instead of
    // killing the test. The input is written before any output is read, so it should be small.
    [[maybe_unused]] auto n = ::write(in_pipe[1], input.data(), input.size());
    ::close(in_pipe[1]);

    PipeResult result;
    const auto deadline = Clock::now() + limit;
    char buf[4096];
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) {
            ::kill(pid, SIGKILL);
            break;
        }
        pollfd p{out_pipe[0], POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
        const auto got = ::read(out_pipe[0], buf, sizeof buf);
        if (got <= 0) break;
        result.output.append(buf, static_cast<std::size_t>(got));
    }
    ::close(out_pipe[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // Past the deadline the status stays nullopt, so a killed child is not reported as 137.
    if (Clock::now() <= deadline) result.status = decode(status);
    return result;
}

CapturedRun run_captured(const std::string& binary, const std::vector<std::string>& args, const std::string& cwd,
                         const EnvChanges& env, std::chrono::milliseconds limit) {
    ExecPlan plan(binary, args, env);
    // Files rather than pipes: nothing to drain while the child runs, and no ordering between
    // the two streams to get wrong.
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    if (!out || !err) throw std::runtime_error("tmpfile");
    pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
    if (pid == 0) {
        int null = ::open("/dev/null", O_RDONLY);
        ::dup2(null, STDIN_FILENO);
        // If standard descriptors were closed in the parent, open may have returned 0, 1 or 2, and
        // closing that number would undo the redirection.
        if (null > STDERR_FILENO) ::close(null);
        ::dup2(::fileno(out), STDOUT_FILENO);
        ::dup2(::fileno(err), STDERR_FILENO);
        ::setsid();
        exec_child(cwd, plan);
    }
    CapturedRun result;
    const auto deadline = Clock::now() + limit;
    int status = 0;
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (Clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
            // Marks the timeout, so decode() is skipped and the status stays nullopt.
            status = -1;
            break;
        }
        ::usleep(10'000);
    }
    if (status != -1) result.status = decode(status);
    auto slurp = [](std::FILE* f) {
        std::string text;
        // The child wrote through descriptors sharing this file's position, which now stands after
        // its output. Without the rewind nothing would be read.
        std::rewind(f);
        char buf[4096];
        for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) text.append(buf, n);
        std::fclose(f);
        return text;
    };
    result.out = slurp(out);
    result.err = slurp(err);
    return result;
}

}  // namespace testing_support
