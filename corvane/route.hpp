#pragma once
// Route: one REST call of the Corvane API (method, path template, placeholder values), with the
// URL and the rate-limit bucket key worked out once at construction. Immutable plain value.
#include <map>
#include <string>

namespace corvane {

class Route {
public:
    using Params = std::map<std::string, std::string>;

    // Throws InvalidRouteParameter for a value that could change which resource the URL
    // names: an id ("..._id") that is not decimal digits, a token that is not letters, digits,
    // '_' and '-', any other value that would leave its path segment ('/', '?', '#', '\\',
    // blanks, control characters, "." or ".."). Throws std::invalid_argument when the template
    // names a placeholder without a value.
    Route(std::string method, std::string path, std::string base_url, Params params = {});

    std::string method;
    std::string path;
    std::string base_url;
    Params params;
    std::string url;
    std::string bucket;
    // The call creates a message (a channel post, a webhook execute): HTTPClient::request never
    // repeats it once the service may have acted on it, and raises OutcomeUnknown instead.
    bool creates_message = false;

    // `url` with a webhook token written as "{token}": the only form of the URL that may go
    // into a log line or an error text.
    [[nodiscard]] const std::string& display_url() const noexcept { return display_url_; }

private:
    std::string display_url_;
};

// Fills `path` with `params`; placeholders named in `masked` are left as "{name}".
std::string expand_route_path(const std::string& path, const Route::Params& params,
                              const std::string& masked = {});

}  // namespace corvane
