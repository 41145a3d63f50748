/*
 * Turns the service's user JSON into User values and derives their display texts and image
 * addresses. Parsing insists on the id and username and lets the other fields be missing. The
 * derived texts are computed from the stored fields on each call, so they follow any later change
 * to the record.
 */
#include "corvane/models/user.hpp"

#include "corvane/models/cdn.hpp"
#include "corvane/models/json_fields.hpp"
#include "corvane/models/repr.hpp"

namespace corvane {

User User::from_data(const nlohmann::ordered_json& data, std::shared_ptr<HTTPClient> http) {
    using namespace detail;
    User u;
    u.id = required_snowflake(data, "id");
    u.username = required_text(data, "username");
    // Optional fields stay absent rather than becoming empty text, so repr and the image helpers
    // can tell the two apart.
    u.discriminator = optional_text(data, "discriminator");
    u.global_name = optional_text(data, "global_name");
    u.avatar_hash = optional_text(data, "avatar");
    u.avatar_color = optional_text(data, "avatar_color");
    u.bot = bool_or(data, "bot", false);
    u.flags = integer_or(data, "flags", 0);
    u.bio = optional_text(data, "bio");
    u.banner_hash = optional_text(data, "banner");
    u.banner_color = optional_integer(data, "banner_color");
    u._http = http;
    return u;
}

// Returns a reference into this User, so the caller must copy the name if it is to outlive the
// record.
const std::string& User::display_name() const {
    // An empty global_name counts as none: "" with username "ann" gives "ann".
    if (global_name && !global_name->empty()) return *global_name;
    return username;
}

std::string User::mention() const { return "<@" + std::to_string(id) + ">"; }

std::optional<std::string> User::avatar_url() const {
    return detail::cdn_image_url("avatars", id, avatar_hash);
}

std::string User::default_avatar_url() const {
    // The remainder is 0 to 5, so the address needs no avatar hash: id 20 gives "/avatars/2.png".
    return static_cdn_url() + "/avatars/" + std::to_string(id % 6) + ".png";
}

std::optional<std::string> User::banner_url() const {
    return detail::cdn_image_url("banners", id, banner_hash);
}

std::string User::repr() const {
    return detail::ReprBuilder("User")
        .field("id", id)
        .field("username", username)
        .field("discriminator", discriminator)
        .field("global_name", global_name)
        .field("avatar_hash", avatar_hash)
        .field("avatar_color", avatar_color)
        .field("bot", bot)
        .field("flags", flags)
        .field("bio", bio)
        .field("banner_hash", banner_hash)
        .field("banner_color", banner_color)
        .str();
}

std::ostream& operator<<(std::ostream& os, const User& user) { return os << user.display_name(); }

}  // namespace corvane
