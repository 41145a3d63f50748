#pragma once
// StateJournal: the changes made since state.json was last written whole, one record per line
// in a file beside it ("state.json.journal"). A history copy makes two changes per message;
// appending a line and flushing it costs a fraction of a millisecond, where rewriting a file of
// a hundred thousand mappings and renaming it over the old one costs tens. The store folds the
// journal into state.json on start-up, at the end of a copy and whenever the journal outgrows
// the file. Blocking; one owner per file.
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace gravlin {

class StateJournal {
public:
    struct Record {
        std::string member;  // the state.json member the change belongs to
        std::string key;
        std::string value;
        bool operator==(const Record&) const = default;
    };

    explicit StateJournal(std::filesystem::path path);
    ~StateJournal();
    StateJournal(const StateJournal&) = delete;
    StateJournal& operator=(const StateJournal&) = delete;

    // Every complete record of the file at `path`, in order; none when it does not exist. A
    // last line without its newline is a write that a killed process did not finish: it was
    // never acknowledged, so it is left out. Throws std::runtime_error naming the file when it
    // cannot be read or a complete line is not a record.
    static std::vector<Record> read(const std::filesystem::path& path);

    // Appends one record and flushes it to disk before returning. Throws std::runtime_error
    // naming the file on failure; the file then holds exactly the records before this one.
    void append(std::string_view member, std::string_view key, std::string_view value);
    // Appends the records with one write and one flush: a killed process leaves all of them or
    // none (a power cut may still tear the last line, which read() then leaves out).
    void append(std::span<const Record> records);

    // Empties the journal once its records are in state.json (which must be on disk first).
    void clear();

    [[nodiscard]] std::uint64_t size() const noexcept { return size_; }
    [[nodiscard]] const std::filesystem::path& path() const noexcept { return path_; }

private:
    void open_for_append();
    void add_line(std::string_view member, std::string_view key, std::string_view value);
    void write_lines();

    std::filesystem::path path_;
    int fd_ = -1;
    std::uint64_t size_ = 0;   // bytes of complete records in the file
    bool damaged_ = false;     // a failed append may have left part of a line behind
    std::string line_;         // reused buffer
};

}  // namespace gravlin
