/*
 * Creates a uniquely named folder under the system's temporary path, reads and writes files in it
 * by name, and deletes the whole tree on destruction.
 */
#pragma once
// A temporary folder for one end-to-end run (the tool's working directory), removed afterwards.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace testing_support {

class TempDir {
public:
    TempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "gravlin-e2e-XXXXXX").string();
        // mkdtemp writes the chosen suffix over the X's in place, so it needs a mutable buffer.
        path_ = ::mkdtemp(pattern.data());
    }
    ~TempDir() {
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    // A copy would delete the folder while the other object still uses it.
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    std::string str() const { return path_.string(); }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

    // A missing file reads as an empty string.
    std::string read(const std::string& name) const {
        std::ifstream in(path_ / name, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }
    void write(const std::string& name, const std::string& text) const {
        std::ofstream out(path_ / name, std::ios::binary | std::ios::trunc);
        out << text;
    }

private:
    std::filesystem::path path_;
};

}  // namespace testing_support
