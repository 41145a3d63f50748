/*
 * Builds the endpoints from the defaults and environment variables, trimming trailing slashes from
 * either.
 */
#include "discord/endpoints.hpp"

#include <cstdlib>

namespace discord {

namespace {

void override_from(const char* variable, std::string& field) {
    const char* value = std::getenv(variable);
    // An unset or empty variable keeps the default, which is trimmed all the same.
    if (value && *value) field = value;
    while (field.size() > 1 && field.back() == '/') field.pop_back();
}

}  // namespace

Endpoints Endpoints::from_env() {
    Endpoints e;
    override_from("DISCORD_API_URL", e.api);
    override_from("DISCORD_CDN_URL", e.cdn);
    override_from("DISCORD_MEDIA_URL", e.media);
    return e;
}

}  // namespace discord
