#pragma once
// The data of the stand-in Discord service: bots and their tokens, users, servers with their
// roles, emojis, stickers, channels, threads and message histories. Built from a seed (see
// sandbox/seeds/discord_sample.json for the format); tests may also add to it directly.
// Loop thread only; owned by the Service.
#include <nlohmann/json.hpp>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace sandbox::discord {

using Json = nlohmann::ordered_json;
using Id = std::uint64_t;

struct StoredAttachment {
    Id id = 0;
    std::string filename;
    std::string content_type;
    std::string data;
};

// A message as kept: the author by id, attachments with their bytes, reference and snapshots
// in the API's own shape (snapshot attachments stored separately so their URLs get signed).
struct StoredMessage {
    Id id = 0;
    Id author_id = 0;
    std::string content;
    std::uint64_t flags = 0;
    std::vector<StoredAttachment> attachments;
    std::optional<Json> message_reference;
    struct Snapshot {
        std::string content;
        std::vector<StoredAttachment> attachments;
    };
    std::vector<Snapshot> snapshots;
    int type = 0;
    // As the API sends them: embed objects, and sticker items {"id", "name", "format_type"}.
    Json embeds = Json::array();
    Json sticker_items = Json::array();
    std::vector<Id> mentions;       // users, rendered whole
    std::vector<Id> mention_roles;
    std::optional<Json> poll;       // served as the seed gives it
};

// A history made up on demand: message i has id first_id + i * step. Lets a benchmark walk a
// very long history without the service holding it.
struct GeneratedHistory {
    std::size_t count = 0;
    Id first_id = 0;
    Id step = 1ULL << 22;
    Id author_id = 0;
    std::string content = "Generated message";
};

struct StoredChannel {
    Id id = 0;
    Id guild_id = 0;
    int type = 0;
    std::string name;
    std::optional<Id> parent_id;
    std::optional<std::string> topic;
    int position = 0;
    std::optional<Id> starter_message_id;  // threads started from a message
    // Threads: archived ones are listed in their parent's archives, the others as active.
    bool archived = false;
    // As sent (ISO 8601); absent: the time of the thread's last message (or its id).
    std::optional<std::string> archive_timestamp;
    Json applied_tags = Json::array();    // a forum post's tag ids, as text
    Json available_tags = Json::array();  // a forum or media channel's {"id", "name"} tags
    bool nsfw = false;
    // Seed key "bot_reads_history": false stands for a channel the bot may see but not read
    // (no Read Message History): its messages and thread archives are refused with 403.
    bool bot_reads_history = true;
    // Voice and stage channels: what the API reports (its defaults when the seed says nothing).
    int bitrate = 64000;
    int user_limit = 0;
    // As the API sends them: {"id", "type" (0 role, 1 member), "allow", "deny"}, the
    // permission words as decimal text because they outgrow a double.
    Json permission_overwrites = Json::array();
    std::vector<StoredMessage> messages;   // ascending ids
    std::optional<GeneratedHistory> generated;

    [[nodiscard]] bool is_thread() const noexcept { return type == 10 || type == 11 || type == 12; }
    // Discord gives a thread started from a message that message's id. A seed thread that
    // does not (older test seeds) is reached only through its starting message, never through
    // the thread listings, where a copy would place it by that id's time.
    [[nodiscard]] bool is_listed() const noexcept {
        return is_thread() && (!starter_message_id || *starter_message_id == id);
    }
};

struct StoredGuild {
    Id id = 0;
    std::string name;
    std::optional<std::string> icon;
    std::optional<std::string> banner;
    bool bot_is_member = true;  // false: every route of the server answers 403 Missing Access
    // false: listing a channel's archived private threads answers 403 Missing Permissions.
    bool bot_reads_private_threads = true;
    std::vector<Json> roles;  // "permissions" always present, as decimal text
    std::vector<Json> emojis;
    std::vector<Json> stickers;
};

struct Store {
    std::map<std::string, Id> tokens;  // bot token -> bot user id
    std::map<Id, Json> users;          // API-shaped user objects
    std::map<Id, StoredGuild> guilds;
    std::vector<Id> channel_order;     // channels and threads in seed order
    std::map<Id, StoredChannel> channels;
    std::map<Id, Id> threads_by_starter;  // starter message id -> thread id

    // Throws std::invalid_argument naming the offending place when the seed is malformed.
    static Store from_seed(const Json& seed);

    [[nodiscard]] StoredChannel* channel(Id id);
    [[nodiscard]] StoredGuild* guild(Id id);
    // The thread started from `message_id`, if any.
    [[nodiscard]] const StoredChannel* thread_of(Id message_id) const;
    // The format of a server sticker or of one a message shows (1 PNG, 2 APNG, 3 Lottie, 4 GIF;
    // an item without one is a PNG); absent for an id nobody knows.
    [[nodiscard]] std::optional<int> sticker_format(const std::string& id) const;
    // Adds a message to a channel, keeping ids ascending.
    void add_message(Id channel_id, StoredMessage message);
};

Id to_id(const Json& value);

}  // namespace sandbox::discord
