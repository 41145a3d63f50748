/*
 * Reads a user from JSON and settles which avatar to show: the user's own when there is a hash,
 * otherwise a default image picked by index. That index depends on the id and the discriminator,
 * so both must be read before the avatar.
 */
#include "discord/models/user.hpp"

#include <fmt/format.h>

#include <charconv>

#include "discord/models/json_member.hpp"
#include "discord/models/snowflake.hpp"

namespace discord {

const std::string& User::display_name() const noexcept {
    if (global_name && !global_name->empty()) return *global_name;
    return name;
}

int default_avatar_index(std::uint64_t id, const std::string& discriminator) {
    unsigned long number = 0;
    auto [end, ec] = std::from_chars(discriminator.data(), discriminator.data() + discriminator.size(), number);
    bool parsed = ec == std::errc() && end == discriminator.data() + discriminator.size() && !discriminator.empty();
    // "0" and unreadable text both choose by the id's time bits: an id of 7 << 22 gives 7 % 6 = 1.
    if (!parsed || number == 0) return static_cast<int>((id >> 22) % 6);
    // Leading zeros do not matter: "0007" parses to 7 and gives 2.
    return static_cast<int>(number % 5);
}

User User::from_data(const nlohmann::json& data, const Endpoints& endpoints) {
    User u;
    u.id = parse_snowflake(data.at("id"));
    u.name = member_or(data, "username", std::string{});
    u.global_name = optional_string(data, "global_name");
    if (auto d = optional_string(data, "discriminator")) u.discriminator = *d;
    u.bot = member_or(data, "bot", false);
    // An empty hash counts as no avatar.
    if (auto hash = optional_string(data, "avatar"); hash && !hash->empty()) {
        bool animated = is_animated_hash(*hash);
        u.avatar = Asset{fmt::format("{}/avatars/{}/{}.{}", endpoints.cdn, u.id, *hash, animated ? "gif" : "png"), *hash,
                         animated};
        u.display_avatar = *u.avatar;
    } else {
        auto index = default_avatar_index(u.id, u.discriminator);
        u.display_avatar = Asset{fmt::format("{}/embed/avatars/{}.png", endpoints.cdn, index), std::to_string(index), false};
    }
    return u;
}

}  // namespace discord
