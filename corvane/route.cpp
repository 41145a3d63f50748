#include "corvane/route.hpp"

#include <stdexcept>

namespace corvane {

namespace {

// Parameters that split a bucket, in the order they are appended to its key.
constexpr const char* MAJOR_PARAMS[] = {"channel_id", "guild_id", "webhook_id"};
// The one placeholder whose value is a secret.
constexpr const char* TOKEN_PARAM = "token";

void check_value(const std::string& name, const std::string& value) {
    // A value is pasted into the path unencoded, so anything that can end a segment or step
    // out of it would make the call reach another resource than the one named.
    bool bad = value == "." || value == "..";
    for (unsigned char c : value) {
        if (c == '/' || c == '?' || c == '#' || c == '\\' || c == ' ' || c < 0x20 || c == 0x7F) bad = true;
    }
    if (bad) {
        std::string shown = name == TOKEN_PARAM ? "{token}" : value;
        throw std::invalid_argument("Invalid value for route parameter '" + name + "': '" + shown + "'");
    }
}

}  // namespace

std::string expand_route_path(const std::string& path, const Route::Params& params, const std::string& masked) {
    std::string out;
    out.reserve(path.size() + 32);
    std::size_t i = 0;
    while (i < path.size()) {
        auto open = path.find('{', i);
        if (open == std::string::npos) {
            out.append(path, i);
            break;
        }
        auto close = path.find('}', open);
        if (close == std::string::npos) {
            out.append(path, i);
            break;
        }
        out.append(path, i, open - i);
        std::string name = path.substr(open + 1, close - open - 1);
        if (name == masked) {
            out += "{" + name + "}";
        } else {
            auto it = params.find(name);
            if (it == params.end()) throw std::invalid_argument("Missing route parameter '" + name + "' for " + path);
            out += it->second;
        }
        i = close + 1;
    }
    return out;
}

Route::Route(std::string method_, std::string path_, std::string base_url_, Params params_)
    : method(std::move(method_)), path(std::move(path_)), base_url(std::move(base_url_)), params(std::move(params_)) {
    for (const auto& [name, value] : params) check_value(name, value);
    url = base_url + expand_route_path(path, params);
    display_url_ = params.contains(TOKEN_PARAM) ? base_url + expand_route_path(path, params, TOKEN_PARAM) : url;
    bucket = method + " " + path;
    for (const char* major : MAJOR_PARAMS) {
        auto it = params.find(major);
        if (it != params.end()) bucket += ":" + it->second;
    }
}

}  // namespace corvane
