#pragma once
// Replaces a file so that a crash or power loss at any instant leaves either the old or the
// new content, whole: write a temporary file beside it, flush it to disk, rename it over the
// old one, flush the folder. Blocking; call from one thread at a time per path. (Below every
// room: the configuration is saved the same way.)
#include <filesystem>
#include <optional>
#include <span>
#include <stdexcept>
#include <string_view>

namespace gravlin {

// A file the tool keeps its record in could not be written. A copy must stop on it: what it
// posts next could not be recorded, and the next run would post it again.
class SaveError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Flushes the folder holding `path` to disk, so that a file created or renamed there survives a
// power loss. Best effort: a folder that cannot be opened is left as it is.
void sync_folder_of(const std::filesystem::path& path);

// Throws SaveError "Cannot save <path>: <step>: <errno text>".
[[noreturn]] void fail_save(const std::filesystem::path& path, const char* step);

// Writes the concatenation of `pieces`. A new file is readable by its owner only (what the
// tool writes holds names, file names, at times tokens); an existing one keeps its mode unless
// `mode` is given. Throws SaveError naming the file on failure; the old file is then untouched
// and the temporary file removed.
void write_file_atomically(const std::filesystem::path& path, std::span<const std::string_view> pieces,
                           std::optional<unsigned> mode = std::nullopt);

}  // namespace gravlin
