#pragma once
// Runs a program under test as a child process (the tool, the sandbox binary): on a
// pseudo-terminal (forkpty), as the tool runs for an operator, or with its output on a pipe;
// reads its output until an expected text appears, types into it, signals it, waits for it.
// One object per child, used from one test thread; the destructor kills a child still running.
#include <sys/types.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace testing_support {

// Variables to set (a value) or remove (nullopt) on top of the test's own environment.
using EnvChanges = std::map<std::string, std::optional<std::string>>;

// The binary under test: $GRAVLIN_BUILD_DIR/corvane-gravlin.
std::string tool_path();

class ChildProcess {
public:
    enum class Output {
        TERMINAL,  // standard input, output and error on one pseudo-terminal
        PIPE,      // standard output and error on one pipe; standard input left as it is
    };
    ChildProcess(const std::string& binary, const std::vector<std::string>& args, const std::string& cwd,
                 const EnvChanges& env = {}, Output output = Output::PIPE);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Reads until `text` appears after the previous match; false after `limit`, or once the
    // child has ended without writing it.
    bool wait_for(std::string_view text, std::chrono::milliseconds limit = std::chrono::seconds(20));
    // Reads what the child wrote within `limit`, so that a child writing to a terminal nobody
    // reads does not block on a full buffer while the test watches something else.
    void pump(std::chrono::milliseconds limit = std::chrono::milliseconds(0));
    // Types on the terminal (Output::TERMINAL only).
    void send(std::string_view bytes);
    void signal(int number);
    // The exit status (128 + signal when killed by one), or nullopt when the process did not
    // end within `limit` (it is then killed). Reads the rest of the output meanwhile.
    std::optional<int> wait_exit(std::chrono::milliseconds limit = std::chrono::seconds(20));
    [[nodiscard]] const std::string& output() const { return output_; }
    // The child's process id, for what a test does to it from outside (its resource limits).
    [[nodiscard]] pid_t pid() const noexcept { return pid_; }

private:
    bool read_some(std::chrono::milliseconds limit);
    bool ended();

    pid_t pid_ = -1;
    int fd_ = -1;  // the terminal's master side, or the pipe's read end
    std::string output_;
    std::size_t cursor_ = 0;
    std::optional<int> status_;
};

// The tool on a pseudo-terminal with no arguments, as an operator starts it.
class PtySession : public ChildProcess {
public:
    PtySession(const std::string& binary, const std::string& cwd, const EnvChanges& env)
        : ChildProcess(binary, {}, cwd, env, Output::TERMINAL) {}
};

struct PipeResult {
    std::optional<int> status;  // nullopt: killed after the time limit
    std::string output;
};

// Runs the binary with `input` on a pipe as standard input, standard output on a pipe and no
// controlling terminal.
PipeResult run_with_pipes(const std::string& binary, const std::string& cwd, const EnvChanges& env,
                          const std::string& input, std::chrono::milliseconds limit = std::chrono::seconds(20));

struct CapturedRun {
    std::optional<int> status;  // nullopt: killed after the time limit
    std::string out;
    std::string err;
};

// Runs the binary with `args`, standard input from /dev/null, standard output and standard
// error kept apart, and no controlling terminal: the way a script or a file manager starts it.
CapturedRun run_captured(const std::string& binary, const std::vector<std::string>& args, const std::string& cwd,
                         const EnvChanges& env, std::chrono::milliseconds limit = std::chrono::seconds(20));

}  // namespace testing_support
