#pragma once
// Runs a program as a child process with its output on a pipe, for tests of the
// corvane-gravlin-sandbox binary: wait for a text, signal it, wait for its exit. (The
// minimal part of tests/app/support/child_process, which drives the tool on a terminal.)
#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sandbox_test {

class ChildProcess {
public:
    // Standard output and error both go to the pipe read by wait_for().
    ChildProcess(const std::string& binary, const std::vector<std::string>& args, const std::string& cwd);
    ~ChildProcess();  // kills a child that is still running
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Reads until `text` has appeared; false after `limit` or when the output ends.
    bool wait_for(std::string_view text, std::chrono::milliseconds limit = std::chrono::seconds(20));
    void signal(int number);
    // The exit status (128 + signal when killed), or nullopt when it did not end within
    // `limit` (it is then killed). Reads the rest of the output meanwhile.
    std::optional<int> wait_exit(std::chrono::milliseconds limit = std::chrono::seconds(20));
    [[nodiscard]] const std::string& output() const { return output_; }

private:
    bool read_some(std::chrono::milliseconds limit);

    pid_t pid_ = -1;
    int out_ = -1;
    std::string output_;
    std::optional<int> status_;
};

}  // namespace sandbox_test
