/*
 * Starts a program with its standard output and error joined on one pipe and gathers what it
 * prints in output_. The pipe is read only while wait_for() or wait_exit() runs, both through
 * read_some(). status_ stays empty until wait_exit() has reaped the child; once set, it stops
 * signal() and the destructor from using the pid.
 */
#include "sandbox/support/child_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace sandbox_test {

namespace {
using Clock = std::chrono::steady_clock;

std::optional<int> decode(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    // A child ended by SIGKILL (9) gives 137, the shell's convention.
    return 128 + WTERMSIG(status);
}
}  // namespace

ChildProcess::ChildProcess(const std::string& binary, const std::vector<std::string>& args, const std::string& cwd) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
    std::vector<std::string> all{binary};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // The pointers refer to the strings in all, which must not change from here to execv.
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
    if (pid_ == 0) {
        // Only async-signal-safe calls until exec.
        ::dup2(fds[1], STDOUT_FILENO);
        ::dup2(fds[1], STDERR_FILENO);
        if (::chdir(cwd.c_str()) != 0) ::_exit(126);
        ::execv(binary.c_str(), argv.data());
        ::_exit(127);
    }
    ::close(fds[1]);
    // The write end is closed above, so read() can report the end once the child's copies are
    // closed too.
    out_ = fds[0];
}

ChildProcess::~ChildProcess() {
    if (pid_ > 0 && !status_) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) ::close(out_);
}

bool ChildProcess::read_some(std::chrono::milliseconds limit) {
    pollfd p{out_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(limit.count())) <= 0) return false;
    char buf[4096];
    const auto n = ::read(out_, buf, sizeof buf);
    if (n <= 0) return false;
    output_.append(buf, static_cast<std::size_t>(n));
    return true;
}

bool ChildProcess::wait_for(std::string_view text, std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    while (output_.find(text) == std::string::npos) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        // left shrinks with each pass, so steady output without the text cannot stretch the limit.
        if (left.count() <= 0 || !read_some(left)) return output_.find(text) != std::string::npos;
    }
    return true;
}

void ChildProcess::signal(int number) {
    if (pid_ > 0 && !status_) ::kill(pid_, number);
}

std::optional<int> ChildProcess::wait_exit(std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    while (!status_) {
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            status_ = decode(status);
            break;
        }
        if (Clock::now() >= deadline) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
            status_ = 128 + SIGKILL;
            return std::nullopt;
        }
        // Emptying the pipe here keeps a child with much output from blocking on a full pipe and
        // never ending.
        read_some(std::chrono::milliseconds(50));
    }
    // Output written just before the exit may still be in the pipe.
    while (read_some(std::chrono::milliseconds(0))) {
    }
    return status_;
}

}  // namespace sandbox_test
