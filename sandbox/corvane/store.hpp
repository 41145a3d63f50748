#pragma once
// The in-memory state of the stand-in service: communities ("guilds") with their roles,
// emojis, stickers, members and bans; channels with their messages; webhooks; users; stored
// images. Objects are kept as the JSON the API returns, so a reply is a copy of the record.
// Loop thread only; owned by the Service, changed only by route handlers.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sandbox/corvane/api_error.hpp"
#include "sandbox/corvane/seed.hpp"
#include "sandbox/corvane/snowflake.hpp"

namespace sandbox::corvane {

struct GuildRecord {
    Json object;  // id, name, icon, banner, owner_id, ... (no nested lists)
    bool bot_member = true;
    std::vector<Json> roles;     // the @everyone role (id = guild id) first
    std::vector<Json> emojis;
    std::vector<Json> stickers;
    std::vector<Json> members;   // {"user", "nick", "roles", "joined_at", ...}
    std::vector<std::string> bans;

    [[nodiscard]] std::string id() const { return object["id"].get<std::string>(); }
};

struct ChannelRecord {
    Json object;  // id, type, guild_id, name, position, topic, nsfw, parent_id, permission_overwrites
    std::vector<Json> messages;  // oldest first
    // message id -> emoji key ("name:id" or the character) -> ids of the users who reacted
    // (kept in the order the emojis were first used)
    std::map<std::string, std::vector<std::pair<std::string, std::vector<std::string>>>> reactions;

    [[nodiscard]] std::string id() const { return object["id"].get<std::string>(); }
    [[nodiscard]] std::string guild_id() const { return object["guild_id"].get<std::string>(); }
};

struct StoredImage {
    std::string mime;
    std::string bytes;
};

// Called for every change the gateway should announce: event name, data, community id.
using EventHook = std::function<void(const std::string&, const Json&, const std::string&)>;

class Store {
public:
    explicit Store(const Seed& seed);

    SnowflakeGenerator ids;
    std::string bot_token;
    Json bot_user;
    std::map<std::string, Json> users;  // every known user by id, the bot included
    std::vector<std::unique_ptr<GuildRecord>> guilds;
    std::vector<std::unique_ptr<ChannelRecord>> channels;  // all communities, creation order
    std::vector<Json> webhooks;                            // with their tokens
    std::map<std::string, StoredImage> images;             // by hash
    std::map<std::string, std::string> attachments;        // uploaded bytes by attachment id
    EventHook on_event;

    [[nodiscard]] GuildRecord* find_guild(const std::string& id);
    [[nodiscard]] ChannelRecord* find_channel(const std::string& id);
    [[nodiscard]] Json* find_webhook(const std::string& id);
    [[nodiscard]] std::vector<ChannelRecord*> channels_of(const std::string& guild_id);

    // The community object as GET /guilds/{id} returns it (roles, emojis, stickers included).
    [[nodiscard]] Json guild_json(const GuildRecord& g) const;
    // The object of GUILD_CREATE: the community plus its channels and members.
    [[nodiscard]] Json guild_create_json(const GuildRecord& g);
    [[nodiscard]] std::vector<GuildRecord*> bot_guilds();

    GuildRecord& add_guild(Json object, bool bot_member);
    ChannelRecord& add_channel(Json object);
    void remove_channel(const std::string& id);
    void remove_guild(const std::string& id);
    // A member record for `user` (which is also remembered among the users).
    Json& add_member(GuildRecord& g, Json user, std::vector<std::string> role_ids = {});
    Json& add_webhook(const ChannelRecord& channel, std::string name, Json avatar);
    // Keeps the bytes and returns the hash that image members carry ("a_" for animated).
    std::string store_image(StoredImage image);

    void emit(const std::string& event, const Json& data, const std::string& guild_id) const {
        if (on_event) on_event(event, data, guild_id);
    }

    // A random token of the kind webhooks carry.
    std::string new_token();

private:
    void load_guild(const Json& seed_guild);
    unsigned long long token_counter_ = 0;
};

// A channel record filled with defaults for missing members (id is required).
Json channel_defaults(Json channel);
Json role_defaults(Json role);
Json user_defaults(Json user);

}  // namespace sandbox::corvane
