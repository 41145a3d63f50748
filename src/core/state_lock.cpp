/*
 * Keeps two processes from using one state file by holding an exclusive flock on a ".lock" file
 * beside it. The lock lasts as long as the descriptor that StateLock owns, so the kernel releases
 * it even when the process is killed, and the file itself stays behind. The pid inside merely
 * serves the message of StateInUse. When locking fails for another reason, take warns and returns
 * without a lock.
 */
#include "src/core/state_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "src/loggers.hpp"

namespace gravlin {

namespace {

// The pid the holder wrote, as text; empty when it cannot be read.
std::string holder_pid(int fd) {
    char buffer[32] = {};
    const ssize_t n = ::pread(fd, buffer, sizeof buffer - 1, 0);
    if (n <= 0) return {};
    std::string pid(buffer, static_cast<std::size_t>(n));
    while (!pid.empty() && (pid.back() == '\n' || pid.back() == ' ')) pid.pop_back();
    // Other contents are dropped, so the message never quotes something that is not a number.
    for (const char c : pid)
        if (c < '0' || c > '9') return {};
    return pid;
}

}  // namespace

StateLock StateLock::take(const std::filesystem::path& state_file) {
    std::filesystem::path path = state_file;
    path += ".lock";
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        loggers::engine().warning("Cannot make the lock file {}: {}; another copy of the tool in this folder "
                                 "would not be stopped",
                                 path.string(), std::strerror(errno));
        return {};
    }
    // LOCK_NB makes a held lock fail at once with EWOULDBLOCK instead of waiting for the holder.
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR) continue;
        // Saved first, since holder_pid and close may overwrite errno.
        const int error = errno;
        const std::string pid = holder_pid(fd);
        ::close(fd);
        if (error != EWOULDBLOCK) {
            loggers::engine().warning("Cannot lock {}: {}", path.string(), std::strerror(error));
            return {};
        }
        std::string says = state_file.filename().string() + " is in use by another corvane-gravlin";
        if (!pid.empty()) says += " (pid " + pid + ")";
        throw StateInUse(says + ".");
    }
    const std::string pid = std::to_string(::getpid()) + "\n";
    // Done only under the lock, or it would wipe the holder's pid. Without the truncation, "87\n"
    // written over "31245\n" would leave "87\n45\n", which holder_pid rejects.
    if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, pid.data(), pid.size(), 0) != static_cast<ssize_t>(pid.size()))
        loggers::engine().warning("Cannot write the pid into {}: {}", path.string(), std::strerror(errno));
    return StateLock(fd);
}

// The source is left with -1, so the descriptor is closed once and the lock is not dropped early.
StateLock::StateLock(StateLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

StateLock& StateLock::operator=(StateLock&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

StateLock::~StateLock() {
    if (fd_ >= 0) ::close(fd_);
}

}  // namespace gravlin
