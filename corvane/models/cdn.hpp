#pragma once
// The two image hosts of the service used by the models' URL helpers: the user-content CDN
// (uploaded avatars, banners, icons) and the static-asset CDN (default avatars). Each is read
// from its environment variable on every call, so a test or a deployment can repoint it;
// trailing slashes are dropped. Any thread, as long as nobody changes the environment meanwhile.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace corvane {

inline constexpr std::string_view DEFAULT_CDN_URL = "https://cdn.corvane.chat";
inline constexpr std::string_view DEFAULT_STATIC_CDN_URL = "https://static.corvane.chat";

// CORVANE_CDN_URL when set and non-empty, else DEFAULT_CDN_URL.
[[nodiscard]] std::string cdn_url();
// CORVANE_STATIC_CDN_URL when set and non-empty, else DEFAULT_STATIC_CDN_URL.
[[nodiscard]] std::string static_cdn_url();

namespace detail {
// cdn_url() + "/" + folder + "/" + id + "/" + hash + ".gif" or ".png" ("a_" marks an animated
// image); absent when the hash is absent or empty.
[[nodiscard]] std::optional<std::string> cdn_image_url(std::string_view folder, std::uint64_t id,
                                                       const std::optional<std::string>& hash);
}  // namespace detail

}  // namespace corvane
