#include "corvane/models/cdn.hpp"

#include <cstdlib>

#include "net/url.hpp"

namespace corvane {
namespace {

std::string base_from_env(const char* variable, std::string_view fallback) {
    const char* value = std::getenv(variable);
    std::string base = (value && *value) ? std::string(value) : std::string(fallback);
    while (!base.empty() && base.back() == '/') base.pop_back();
    return base;
}

}  // namespace

std::string cdn_url() { return base_from_env("CORVANE_CDN_URL", DEFAULT_CDN_URL); }

std::string static_cdn_url() {
    return base_from_env("CORVANE_STATIC_CDN_URL", DEFAULT_STATIC_CDN_URL);
}

namespace detail {

std::optional<std::string> cdn_image_url(std::string_view folder, std::uint64_t id,
                                         const std::optional<std::string>& hash) {
    if (!hash || hash->empty()) return std::nullopt;
    const bool animated = hash->starts_with("a_");
    std::string url = cdn_url();
    url += '/';
    url += folder;
    url += '/';
    url += std::to_string(id);
    url += '/';
    // The hash comes from the service; encoding it keeps a stray "/" or "?" from reaching
    // another path on the host. Real hashes are hex and pass through unchanged.
    url += net::percent_encode(*hash);
    url += animated ? ".gif" : ".png";
    return url;
}

}  // namespace detail
}  // namespace corvane
