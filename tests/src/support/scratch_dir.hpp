#pragma once
// A fresh temporary folder that the test runs in: the working directory moves into it for the
// fixture's life (config.yaml and state.json live in the working directory) and comes back after.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace testing_support {

class ScratchDir {
public:
    ScratchDir() : previous_(std::filesystem::current_path()) {
        // Memory-backed when available: every state save flushes to disk, which costs a real
        // disk tens of milliseconds and tests make thousands of saves.
        std::error_code ec;
        auto base = std::filesystem::is_directory("/dev/shm", ec) && ::access("/dev/shm", W_OK) == 0
                        ? std::filesystem::path("/dev/shm")
                        : std::filesystem::temp_directory_path();
        std::string pattern = (base / "gravlin-test-XXXXXX").string();
        path_ = ::mkdtemp(pattern.data());
        std::filesystem::current_path(path_);
    }
    ~ScratchDir() {
        std::filesystem::current_path(previous_);
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path previous_;
    std::filesystem::path path_;
};

inline std::string read_file(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void write_file(const std::filesystem::path& p, const std::string& text) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << text;
}

}  // namespace testing_support
