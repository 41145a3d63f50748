#pragma once
// The starting content of the stand-in service: the bot's token and user, and the
// communities with their channels, roles, emojis, stickers, members and webhooks. Ids may be
// left out and are then generated. Plain value; the Service copies it at construction.
//
// Shape: {"bot": {"token": T, "user": {...}}, "users": [...], "guilds": [{"id", "name",
//   "icon", "banner", "bot_member" (default true), "owner_id" (default the bot),
//   "everyone_permissions", "bot_roles": [role names or ids], "channels": [{"name", "type", "topic",
//   "parent" (a category's name) or "parent_id", "permission_overwrites", "webhooks":
//   [{"name"}]}], "roles": [...], "emojis": [...], "stickers": [...], "members": [{"user",
//   "nick", "roles": [role names or ids]}]}]}
#include <string>
#include <string_view>

#include "sandbox/corvane/api_error.hpp"

namespace sandbox::corvane {

struct Seed {
    Json data = Json::object();

    // Throws std::invalid_argument when the bot token is missing or a list is not an array.
    static Seed from_json(Json data);
    static Seed parse(std::string_view text);
    // Reads a seed file (for example sandbox/seeds/corvane_sample.json).
    static Seed load(const std::string& path);
    // One community with a category, two text channels, a role and one other member.
    static Seed minimal(std::string token = "sandbox-corvane-bot-token");

    [[nodiscard]] std::string bot_token() const;
};

}  // namespace sandbox::corvane
