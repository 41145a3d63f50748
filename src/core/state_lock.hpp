#pragma once
// One tool per folder: two copies working on one state.json would each post what the other
// posts, and one would fold and unlink the journal the other still writes. The first start
// takes an exclusive lock on a file beside the state (flock, released by the system when the
// process ends however it ends) and writes its pid there for the second to name. Loop thread
// only.
#include <filesystem>
#include <stdexcept>
#include <string>

namespace gravlin {

// Another process holds the folder; what() is the sentence shown to the operator.
class StateInUse : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class StateLock {
public:
    // An empty lock, holding nothing.
    StateLock() = default;
    // Takes the lock of `state_file` ("<state_file>.lock", created 0600). Fails with StateInUse
    // when another process holds it; where the lock file cannot be made at all (a read-only
    // folder), holds nothing and says so in the log: the state's own save then tells.
    static StateLock take(const std::filesystem::path& state_file);

    StateLock(StateLock&& other) noexcept;
    StateLock& operator=(StateLock&& other) noexcept;
    StateLock(const StateLock&) = delete;
    StateLock& operator=(const StateLock&) = delete;
    ~StateLock();

    [[nodiscard]] bool held() const noexcept { return fd_ >= 0; }

private:
    explicit StateLock(int fd) : fd_(fd) {}
    int fd_ = -1;
};

}  // namespace gravlin
