/*
 * Builds a profile from a look-up reply with two levels: the required "user" object becomes the
 * nested User, an optional "user_profile" object supplies the descriptive fields, and the premium
 * fields are read from the top level. Streaming prints just the user's display name, whereas
 * repr() writes out the fields.
 */
#include "corvane/models/profile.hpp"

#include "corvane/models/cdn.hpp"
#include "corvane/models/json_fields.hpp"
#include "corvane/models/repr.hpp"

namespace corvane {

UserProfile UserProfile::from_data(const nlohmann::ordered_json& data, std::shared_ptr<HTTPClient> http) {
    using namespace detail;
    UserProfile p;
    // `http` is passed on without a move because the profile stores it too, further down.
    p.user = User::from_data(required_object(data, "user"), http);
    // A missing, null or non-object "user_profile" is no error: its five fields stay nullopt.
    if (const auto it = data.find("user_profile"); it != data.end() && it->is_object()) {
        const auto& inner = *it;
        p.bio = optional_text(inner, "bio");
        p.pronouns = optional_text(inner, "pronouns");
        p.banner = optional_text(inner, "banner");
        p.banner_color = optional_integer(inner, "banner_color");
        p.accent_color = optional_integer(inner, "accent_color");
    }
    p.premium_type = optional_integer(data, "premium_type");
    p.premium_since = optional_text(data, "premium_since");
    p.premium_lifetime_sequence = optional_integer(data, "premium_lifetime_sequence");
    p._http = http;
    return p;
}

std::optional<std::string> UserProfile::banner_url() const {
    return detail::cdn_image_url("banners", user.id, banner);
}

std::string UserProfile::repr() const {
    // The user's repr() is already finished text, so raw() is used; field() would quote it as a
    // string.
    return detail::ReprBuilder("UserProfile")
        .raw("user", user.repr())
        .field("bio", bio)
        .field("pronouns", pronouns)
        .field("banner", banner)
        .field("banner_color", banner_color)
        .field("accent_color", accent_color)
        .field("premium_type", premium_type)
        .field("premium_since", premium_since)
        .field("premium_lifetime_sequence", premium_lifetime_sequence)
        .str();
}

std::ostream& operator<<(std::ostream& os, const UserProfile& profile) {
    return os << profile.user.display_name();
}

}  // namespace corvane
