#pragma once
// Replaces a file so that a crash or power loss at any instant leaves either the old or the
// new content, whole: write a temporary file beside it, flush it to disk, rename it over the
// old one, flush the folder. Blocking; call from one thread at a time per path.
#include <filesystem>
#include <span>
#include <string_view>

namespace gravlin {

// Writes the concatenation of `pieces`. Throws std::runtime_error naming the file on failure;
// the old file is then untouched and the temporary file removed.
void write_file_atomically(const std::filesystem::path& path, std::span<const std::string_view> pieces);

}  // namespace gravlin
