#pragma once
// Maps a method and a path (below the API prefix) to a route of the stand-in service.
// Templates use the client's placeholder names ("/channels/{channel_id}"); literal segments
// win over placeholders because routes are tried in the order they were added, literal
// ones first. Paths are matched by sandbox/path_template. Loop thread only; owned by the Service.
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sandbox/http_server.hpp"
#include "sandbox/path_template.hpp"

namespace sandbox::corvane {

struct Call;
using RouteHandler = std::function<Response(Call&)>;
using RouteParams = PathParams;

struct Route {
    std::string method;
    std::string path;  // template
    RouteHandler handler;
    bool needs_auth = true;  // false: the route authenticates by a token in its path
};

struct RouteMatch {
    const Route* route = nullptr;  // null: no route; see path_known
    RouteParams params;
    bool path_known = false;  // some route has this path with another method (405)
};

class Router {
public:
    void add(std::string method, std::string path, RouteHandler handler, bool needs_auth = true);
    [[nodiscard]] RouteMatch match(std::string_view method, std::string_view path) const;
    [[nodiscard]] const std::vector<Route>& routes() const noexcept { return routes_; }

private:
    std::vector<Route> routes_;
};

// The rate-limit bucket of a matched route: "METHOD template" plus ":" and the value of each
// major parameter (channel_id, guild_id, webhook_id) the route carries, in that order.
std::string bucket_key(const Route& route, const RouteParams& params);

}  // namespace sandbox::corvane
