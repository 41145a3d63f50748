/*
 * Renders a ToolSetup as shell lines and as YAML, and puts such text on disk. The two formats
 * escape quotes differently, so each has its own quoting helper. Writing goes through a temporary
 * file that is renamed over the target when complete; a failure before that leaves the old target
 * as it was and throws.
 */
#include "sandbox/launch/tool_setup.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "net/text.hpp"

namespace sandbox::launch {

namespace {

// Inside single quotes the shell treats everything literally except the quote itself, so each one
// closes the string, adds an escaped quote and opens it again: it's becomes 'it'\''s'.
std::string shell_quoted(const std::string& s) {
    std::string out = "'";
    for (char c : s) {
        if (c == '\'') out += "'\\''";
        else out += c;
    }
    return out + "'";
}

// A text that a YAML 1.1 reader takes back as that same text when written bare: plain word
// characters, not starting with a digit, sign or dot (a number), and not a boolean or null.
bool safe_bare(const std::string& s) {
    if (s.empty()) return false;
    static const std::array<const char*, 12> words = {"y", "n", "yes", "no", "true", "false",
                                                      "on", "off", "null", "~", "nan", "inf"};
    if (std::find(words.begin(), words.end(), net::lower(s)) != words.end()) return false;
    // std::isalpha is undefined for negative values, which a plain char can hold for non-ASCII
    // bytes.
    const unsigned char first = static_cast<unsigned char>(s.front());
    if (!std::isalpha(first) && first != '_') return false;
    return std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isalnum(c) || c == '_' || c == '-' || c == '.'; });
}

// abc-1 stays bare, while 123, Yes and an empty text are quoted. A single-quoted YAML scalar has
// one escape, the doubled quote: it's becomes 'it''s'.
std::string yaml_text(const std::string& s) {
    if (safe_bare(s)) return s;
    std::string out = "'";
    for (char c : s) {
        if (c == '\'') out += "''";
        else out += c;
    }
    return out + "'";
}

}  // namespace

std::string env_file_text(const ToolSetup& setup) {
    std::string out;
    for (const auto& [name, value] : setup.environment) out += "export " + name + "=" + shell_quoted(value) + "\n";
    return out;
}

std::string config_yaml_text(const ToolSetup& setup) {
    // Ids are always quoted: bare digits would read back as a number, which the tool refuses.
    return "discord_bot_token: " + yaml_text(setup.discord_bot_token) + "\n" +
           "corvane_bot_token: " + yaml_text(setup.corvane_bot_token) + "\n" +
           "discord_server_id: '" + setup.discord_server_id + "'\n" +
           "corvane_community_id: '" + setup.corvane_community_id + "'\n" +
           "migration:\n"
           "  batch_size: 50\n"
           "  rate_limit_delay_seconds: " + std::to_string(setup.rate_limit_delay_seconds) + "\n" +
           "  log_level: INFO\n";
}

// The directory must already exist, or the open fails; write_config creates it beforehand.
void write_file_atomically(const std::string& path, const std::string& text, unsigned mode) {
    // Kept beside the target, so the rename stays within one directory and can replace the file in
    // a single step.
    const std::string temp = path + ".tmp";
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (fd < 0) throw std::runtime_error("Cannot write " + path + ": " + std::strerror(errno));
    // An older temporary file keeps its mode through O_CREAT; the tokens must not be readable.
    ::fchmod(fd, mode);
    std::size_t done = 0;
    // write() may take fewer bytes than offered, so the loop resumes at `done`; an interrupted
    // call is simply repeated.
    while (done < text.size()) {
        const auto n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // Saved first because close() and unlink() may overwrite errno before the message is
            // built.
            const int err = errno;
            ::close(fd);
            ::unlink(temp.c_str());
            throw std::runtime_error("Cannot write " + path + ": " + std::strerror(err));
        }
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        const int err = errno;
        ::unlink(temp.c_str());
        throw std::runtime_error("Cannot write " + path + ": " + std::strerror(err));
    }
}

std::string write_config(const std::string& dir, const ToolSetup& setup) {
    // The error_code overload does not throw on a filesystem error, so the message can name `dir`.
    // A directory that already exists is no error.
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) throw std::runtime_error("Cannot create " + dir + ": " + ec.message());
    const std::string path = (std::filesystem::path(dir) / "config.yaml").string();
    write_file_atomically(path, config_yaml_text(setup), 0600);
    return path;
}

}  // namespace sandbox::launch
