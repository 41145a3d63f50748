#pragma once
// Runs the real corvane-gravlin binary for end-to-end tests: either on a pseudo-terminal
// (forkpty), reading its output until an expected text appears, or on plain pipes.
#include <sys/types.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace testing_support {

// Variables to set (a value) or remove (nullopt) on top of the test's own environment.
using EnvChanges = std::map<std::string, std::optional<std::string>>;

// The binary under test: $GRAVLIN_BUILD_DIR/corvane-gravlin.
std::string tool_path();

class PtySession {
public:
    PtySession(const std::string& binary, const std::string& cwd, const EnvChanges& env);
    ~PtySession();
    PtySession(const PtySession&) = delete;
    PtySession& operator=(const PtySession&) = delete;

    // Reads until `text` appears after the previous match; false after `limit`.
    bool wait_for(std::string_view text, std::chrono::milliseconds limit = std::chrono::seconds(20));
    void send(std::string_view bytes);
    // The exit status, or nullopt when the process did not end within `limit` (it is killed).
    std::optional<int> wait_exit(std::chrono::milliseconds limit = std::chrono::seconds(20));
    const std::string& output() const { return output_; }

private:
    bool read_some(std::chrono::milliseconds limit);

    pid_t pid_ = -1;
    int master_ = -1;
    std::string output_;
    std::size_t cursor_ = 0;
    std::optional<int> status_;
};

struct PipeResult {
    std::optional<int> status;  // nullopt: killed after the time limit
    std::string output;
};

// Runs the binary with `input` on a pipe as standard input and standard output on a pipe.
PipeResult run_with_pipes(const std::string& binary, const std::string& cwd, const EnvChanges& env,
                          const std::string& input, std::chrono::milliseconds limit = std::chrono::seconds(20));

}  // namespace testing_support
