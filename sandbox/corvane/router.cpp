/*
 * Finds a request's route by trying the table in insertion order, and derives the rate-limit key
 * from the match.
 */
#include "sandbox/corvane/router.hpp"

#include "sandbox/path_template.hpp"

namespace sandbox::corvane {

void Router::add(std::string method, std::string path, RouteHandler handler, bool needs_auth) {
    routes_.push_back(Route{std::move(method), std::move(path), std::move(handler), needs_auth});
}

RouteMatch Router::match(std::string_view method, std::string_view path) const {
    RouteMatch out;
    for (const auto& route : routes_) {
        auto params = match_path_template(route.path, path);
        if (!params) continue;
        if (route.method != method) {
            out.path_known = true;
            continue;
        }
        // Points into routes_, so an add() after this can invalidate it.
        out.route = &route;
        out.params = std::move(*params);
        return out;
    }
    return out;
}

std::string bucket_key(const Route& route, const RouteParams& params) {
    std::string key = route.method + " " + route.path;
    // Channels 7 and 8 get separate buckets under one template: "GET /channels/{channel_id}:7" and
    // "GET /channels/{channel_id}:8".
    for (const char* major : {"channel_id", "guild_id", "webhook_id"})
        if (auto it = params.find(major); it != params.end()) key += ":" + it->second;
    return key;
}

}  // namespace sandbox::corvane
