/*
 * Splits template and path with the same function, then compares the two lists position by
 * position. The segments are views into the caller's strings, so those must outlive them; the
 * returned parameters are copies.
 */
#include "sandbox/path_template.hpp"

#include "net/url.hpp"

namespace sandbox {

namespace {
// `{}` has no name inside, so it counts as literal text.
bool is_placeholder(std::string_view s) { return s.size() > 2 && s.front() == '{' && s.back() == '}'; }
}  // namespace

std::vector<std::string_view> path_segments(std::string_view path) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    if (!path.empty() && path.front() == '/') start = 1;
    // `<=` keeps the segment after a trailing slash: for "/a/" `start` ends at 3, the size, and ""
    // is pushed.
    while (start <= path.size()) {
        const auto slash = path.find('/', start);
        const auto end = slash == std::string_view::npos ? path.size() : slash;
        out.push_back(path.substr(start, end - start));
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }
    return out;
}

std::optional<PathParams> match_path_template(std::string_view path_template, std::string_view path) {
    const auto pattern = path_segments(path_template);
    const auto wanted = path_segments(path);
    if (pattern.size() != wanted.size()) return std::nullopt;
    PathParams params;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (is_placeholder(pattern[i])) {
            if (wanted[i].empty()) return std::nullopt;
            // A name used twice in a template keeps the later value.
            params[std::string(pattern[i].substr(1, pattern[i].size() - 2))] = net::percent_decode(wanted[i]);
        } else if (pattern[i] != wanted[i]) {
            return std::nullopt;
        }
    }
    return params;
}

}  // namespace sandbox
