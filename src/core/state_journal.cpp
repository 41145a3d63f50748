/*
 * Appends change records to a file as JSON arrays of three strings, one per line, and reads them
 * back. Both append overloads collect their lines in line_ and pass them to write_lines, which
 * opens the file on first use. size_ grows after a successful flush, so bytes past it are
 * unacknowledged, and damaged_ says that there may be some. Opening takes the size found on disk,
 * torn tail included, so a journal from an earlier run must be read and cleared before the first
 * append.
 */
#include "src/core/state_journal.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "src/atomic_file.hpp"
#include "src/core/state_json.hpp"

namespace gravlin {
namespace {

[[noreturn]] void fail_load(const std::filesystem::path& path, const std::string& why) {
    throw std::runtime_error("Cannot load state file " + path.string() + ": " + why);
}

}  // namespace

StateJournal::StateJournal(std::filesystem::path path) : path_(std::move(path)) {}

// A journal this object never opened stays on disk, since its records may not have been folded in
// yet.
StateJournal::~StateJournal() {
    if (fd_ < 0) return;
    ::close(fd_);
    // An empty journal says nothing; leave only state.json behind.
    if (size_ == 0 && !damaged_) ::unlink(path_.c_str());
}

std::vector<StateJournal::Record> StateJournal::read(const std::filesystem::path& path) {
    std::vector<Record> records;
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) return records;
    std::ifstream in(path, std::ios::binary);
    if (!in) fail_load(path, "cannot read it");
    std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (in.bad()) fail_load(path, "cannot read it");

    std::size_t line_number = 0;
    // Stops at the last newline, so a tail such as ["a","b" without one yields no record.
    for (std::size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        ++line_number;
        // With exceptions off, a syntax error gives a discarded value, which is not an array and
        // so fails the check below.
        auto doc = nlohmann::json::parse(std::string_view(text).substr(start, end - start), nullptr, false);
        if (!doc.is_array() || doc.size() != 3 || !doc[0].is_string() || !doc[1].is_string() || !doc[2].is_string())
            fail_load(path, "line " + std::to_string(line_number) + " is not a change record");
        records.push_back({doc[0].get<std::string>(), doc[1].get<std::string>(), doc[2].get<std::string>()});
    }
    return records;
}

void StateJournal::open_for_append() {
    // Must be asked before open, because O_CREAT makes the file exist either way.
    bool existed = ::access(path_.c_str(), F_OK) == 0;
    fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd_ < 0) fail_save(path_, "open");
    struct stat st {};
    if (::fstat(fd_, &st) != 0) fail_save(path_, "stat");
    size_ = static_cast<std::uint64_t>(st.st_size);
    // Without this a power loss may forget that the file was ever created.
    if (!existed) sync_folder_of(path_);
}

void StateJournal::append(std::string_view member, std::string_view key, std::string_view value) {
    line_.clear();
    add_line(member, key, value);
    write_lines();
}

// Returns before write_lines, so an empty batch neither creates the file nor costs a flush.
void StateJournal::append(std::span<const Record> records) {
    if (records.empty()) return;
    line_.clear();
    for (const auto& record : records) add_line(record.member, record.key, record.value);
    write_lines();
}

void StateJournal::add_line(std::string_view member, std::string_view key, std::string_view value) {
    line_ += '[';
    state_json::append_json_string(line_, member);
    line_ += ',';
    state_json::append_json_string(line_, key);
    line_ += ',';
    state_json::append_json_string(line_, value);
    line_ += "]\n";
}

void StateJournal::write_lines() {
    if (fd_ < 0) open_for_append();
    if (damaged_) {
        // With size_ at 120 and 30 bytes left by a failed write, this cuts the file from 150 back
        // to 120; otherwise the new record would be glued to the fragment.
        if (::ftruncate(fd_, static_cast<off_t>(size_)) != 0) fail_save(path_, "repair");
        damaged_ = false;
    }
    std::string_view left = line_;
    while (!left.empty()) {
        ssize_t n = ::write(fd_, left.data(), left.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            damaged_ = true;
            fail_save(path_, "write");
        }
        left.remove_prefix(static_cast<std::size_t>(n));
    }
    if (::fdatasync(fd_) != 0) {
        // The lines may be complete in the file, but the caller is told they failed, so the next
        // write must cut them off too.
        damaged_ = true;
        fail_save(path_, "flush");
    }
    size_ += line_.size();
}

void StateJournal::clear() {
    if (fd_ < 0) {
        // A file that is already absent counts as cleared.
        if (::unlink(path_.c_str()) == 0) sync_folder_of(path_);
        else if (errno != ENOENT) fail_save(path_, "remove");
        return;
    }
    if (::ftruncate(fd_, 0) != 0 || ::fdatasync(fd_) != 0) fail_save(path_, "empty");
    size_ = 0;
    damaged_ = false;
}

}  // namespace gravlin
