/*
 * ASCII-only lower-casing, blank trimming and size wording that work byte by byte.
 */
#include "net/text.hpp"

namespace net {

namespace {

bool blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

}  // namespace

std::string lower(std::string_view s) {
    std::string out(s);
    for (auto& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
    return out;
}

// The result is a view into the caller's characters and must not outlive them.
std::string_view trim(std::string_view s) {
    while (!s.empty() && blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && blank(s.back())) s.remove_suffix(1);
    return s;
}

std::string size_text(std::size_t bytes) {
    constexpr std::size_t KIB = 1024, MIB = KIB * 1024;
    if (bytes >= MIB && bytes % MIB == 0) return std::to_string(bytes / MIB) + " MiB";
    // 1536 is no multiple of 1024, so it falls through to "1536 bytes".
    if (bytes >= KIB && bytes % KIB == 0) return std::to_string(bytes / KIB) + " KiB";
    return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
}

}  // namespace net
