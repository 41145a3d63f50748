#include "corvane/route.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <stdexcept>

#include "corvane/errors.hpp"

namespace corvane {

namespace {

// Parameters that split a bucket, in the order they are appended to its key.
constexpr const char* MAJOR_PARAMS[] = {"channel_id", "guild_id", "webhook_id"};
// The one placeholder whose value is a secret.
constexpr const char* TOKEN_PARAM = "token";

bool is_decimal_id(const std::string& value) {
    return !value.empty() &&
           std::all_of(value.begin(), value.end(), [](unsigned char c) { return c >= '0' && c <= '9'; });
}

bool is_token(const std::string& value) {
    return !value.empty() && std::all_of(value.begin(), value.end(), [](unsigned char c) {
        return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == '-';
    });
}

// A value that is neither an id nor a token (an encoded emoji) must at least stay inside its
// segment: it is pasted into the path unencoded.
bool stays_in_segment(const std::string& value) {
    if (value.empty() || value == "." || value == "..") return false;
    return std::none_of(value.begin(), value.end(), [](unsigned char c) {
        return c == '/' || c == '?' || c == '#' || c == '\\' || c == ' ' || c < 0x20 || c == 0x7F;
    });
}

// Ids and tokens come from the service's replies and from state.json: anything but their
// plain form ("%2F", "..", ";", "@", ":") could make the call reach another resource.
void check_value(const std::string& name, const std::string& value) {
    const bool token = name == TOKEN_PARAM;
    const bool id = name.size() > 3 && name.ends_with("_id");
    // The current user is named "@me" where a user id goes; no id the service hands out reads so.
    const bool current_user = name == "user_id" && value == "@me";
    if (current_user || (token ? is_token(value) : id ? is_decimal_id(value) : stays_in_segment(value))) return;
    const char* rule = token ? "a webhook token of letters, digits, '_' and '-'"
                       : id  ? "a decimal id"
                             : "a single path segment";
    // The value is shown as a JSON string, so that a control character in it shows as an escape.
    const std::string shown =
        token ? "{token}" : nlohmann::json(value).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    throw InvalidRouteParameter("Refused route parameter '" + name + "': " + shown + " is not " + rule);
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
