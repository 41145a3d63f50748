/*
 * Produces the texts a route is known by: the concrete path to request, and the template key and
 * major parameters, which leave out the other values. Building the path throws when a brace is
 * unclosed or a placeholder has no value.
 */
#include "discord/route.hpp"

#include <stdexcept>

namespace discord {

std::string Route::path() const {
    std::string out;
    out.reserve(path_template.size() + 20);
    for (std::size_t i = 0; i < path_template.size();) {
        if (path_template[i] != '{') {
            out += path_template[i++];
            continue;
        }
        auto close = path_template.find('}', i);
        if (close == std::string::npos) throw std::invalid_argument("Unclosed parameter in route " + path_template);
        auto name = path_template.substr(i + 1, close - i - 1);
        bool found = false;
        // The first parameter of that name wins; ones the template does not mention are ignored.
        for (const auto& [n, v] : params) {
            if (n == name) {
                out += std::to_string(v);
                found = true;
                break;
            }
        }
        if (!found) throw std::invalid_argument("Missing parameter " + name + " for route " + path_template);
        i = close + 1;
    }
    return out;
}

std::string Route::key() const { return method + " " + path_template; }

std::string Route::major_params() const {
    std::string out;
    // Follows the order of params, so routes meant to give the same text must list them alike.
    for (const auto& [n, v] : params) {
        if (n != "channel_id" && n != "guild_id" && n != "webhook_id") continue;
        if (!out.empty()) out += '&';
        out += n + "=" + std::to_string(v);
    }
    return out;
}

}  // namespace discord
