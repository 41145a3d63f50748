#include "sandbox/corvane/router.hpp"

#include "net/url.hpp"

namespace sandbox::corvane {

namespace {
std::vector<std::string_view> segments(std::string_view path) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    if (!path.empty() && path.front() == '/') start = 1;
    while (start <= path.size()) {
        const auto slash = path.find('/', start);
        const auto end = slash == std::string_view::npos ? path.size() : slash;
        out.push_back(path.substr(start, end - start));
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }
    return out;
}

bool is_placeholder(std::string_view s) { return s.size() > 2 && s.front() == '{' && s.back() == '}'; }
}  // namespace

void Router::add(std::string method, std::string path, RouteHandler handler, bool needs_auth) {
    routes_.push_back(Route{std::move(method), std::move(path), std::move(handler), needs_auth});
}

RouteMatch Router::match(std::string_view method, std::string_view path) const {
    RouteMatch out;
    const auto wanted = segments(path);
    for (const auto& route : routes_) {
        const auto pattern = segments(route.path);
        if (pattern.size() != wanted.size()) continue;
        RouteParams params;
        bool ok = true;
        for (std::size_t i = 0; i < pattern.size() && ok; ++i) {
            if (is_placeholder(pattern[i])) {
                // An empty segment ("/channels//messages") is never a valid id.
                if (wanted[i].empty()) ok = false;
                else params[std::string(pattern[i].substr(1, pattern[i].size() - 2))] = net::percent_decode(wanted[i]);
            } else {
                ok = pattern[i] == wanted[i];
            }
        }
        if (!ok) continue;
        if (route.method != method) {
            out.path_known = true;
            continue;
        }
        out.route = &route;
        out.params = std::move(params);
        return out;
    }
    return out;
}

std::string bucket_key(const Route& route, const RouteParams& params) {
    std::string key = route.method + " " + route.path;
    for (const char* major : {"channel_id", "guild_id", "webhook_id"})
        if (auto it = params.find(major); it != params.end()) key += ":" + it->second;
    return key;
}

}  // namespace sandbox::corvane
