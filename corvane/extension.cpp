/*
 * Maps a dotted extension name to a file and loads that file as a shared object. extension_file
 * gives the path, open() loads it, and entry() looks up functions in it. Entry pointers must not
 * be used once the ExtensionLibrary is gone, since its destructor gives up the handle.
 */
#include "corvane/extension.hpp"

#include <dlfcn.h>

#include <cctype>
#include <stdexcept>

namespace corvane {

ExtensionLibrary::ExtensionLibrary(void* handle, std::filesystem::path file) : handle_(handle), file_(std::move(file)) {}

ExtensionLibrary::~ExtensionLibrary() {
    if (handle_) dlclose(handle_);
}

std::shared_ptr<ExtensionLibrary> ExtensionLibrary::open(const std::filesystem::path& file) {
    // Clears any earlier error, so that the text read after a failure belongs to this dlopen.
    dlerror();
    void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* why = dlerror();
        throw std::runtime_error(why ? why : "cannot load " + file.string());
    }
    return std::shared_ptr<ExtensionLibrary>(new ExtensionLibrary(handle, file));
}

ExtensionEntry ExtensionLibrary::entry(const char* name) const {
    void* sym = dlsym(handle_, name);
    // POSIX guarantees that a data pointer from dlsym converts to a function pointer.
    return reinterpret_cast<ExtensionEntry>(sym);
}

std::filesystem::path extension_file(const std::filesystem::path& root, const std::string& dotted_name) {
    std::filesystem::path rel;
    std::size_t start = 0;
    for (;;) {
        std::size_t dot = dotted_name.find('.', start);
        // For "cogs.moderation" the passes yield "cogs", then "moderation", giving
        // cogs/moderation.so. A leading, trailing or doubled dot yields an empty segment and is
        // refused.
        std::string segment = dotted_name.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
        if (segment.empty()) throw std::invalid_argument("invalid extension name");
        for (unsigned char c : segment)
            if (!std::isalnum(c) && c != '_') throw std::invalid_argument("invalid extension name");
        if (dot == std::string::npos) {
            rel /= segment + ".so";
            break;
        }
        rel /= segment;
        start = dot + 1;
    }
    return root / rel;
}

}  // namespace corvane
