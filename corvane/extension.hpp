#pragma once
// Bot extensions: shared objects found by dotted name. "cogs.moderation" is the file
// "cogs/moderation.so" below the bot's extension search path (default: the working directory
// at the time of loading). Each segment of the name must be letters, digits or "_", so a name
// can never leave the search path. A unit exports, with C linkage,
//     net::awaitable<void> setup(corvane::Bot& bot);      required
//     net::awaitable<void> teardown(corvane::Bot& bot);   optional
// (plain functions returning the awaitable of a C++ coroutine: a coroutine itself cannot have
// C linkage) and is loaded with RTLD_NOW | RTLD_LOCAL. Build units with -fno-gnu-unique so that unloading
// really unmaps them and a later load reads the file afresh. Loop thread only.
#include <filesystem>
#include <memory>
#include <string>

#include "net/async.hpp"

namespace corvane {

class Bot;

using ExtensionEntry = net::awaitable<void> (*)(Bot&);

class ExtensionLibrary {
public:
    // Maps the unit; throws std::runtime_error with the loader's message on failure.
    static std::shared_ptr<ExtensionLibrary> open(const std::filesystem::path& file);
    ~ExtensionLibrary();
    ExtensionLibrary(const ExtensionLibrary&) = delete;
    ExtensionLibrary& operator=(const ExtensionLibrary&) = delete;

    // The entry point of that name, or null.
    [[nodiscard]] ExtensionEntry entry(const char* name) const;
    [[nodiscard]] const std::filesystem::path& file() const noexcept { return file_; }

private:
    ExtensionLibrary(void* handle, std::filesystem::path file);
    void* handle_;
    std::filesystem::path file_;
};

// The file of a dotted name below `root`; throws std::invalid_argument for a name that is
// empty, has an empty segment or a character outside [A-Za-z0-9_].
std::filesystem::path extension_file(const std::filesystem::path& root, const std::string& dotted_name);

}  // namespace corvane
