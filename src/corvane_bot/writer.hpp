#pragma once
// CorvaneWriter: the tool's only way of changing the target community. It owns the current Bot,
// whose gateway connection runs as a background task on the loop, and makes every write
// through that bot's REST client. Loop thread only. The engine owns one writer; the writer owns
// its bot (a new one per start after a close) and the webhook cache, which outlives the bots:
// a cached webhook shares ownership of the REST client it was obtained through.
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "corvane/bot.hpp"
#include "corvane/file.hpp"
#include "corvane/models/embed.hpp"
#include "corvane/models/webhook.hpp"
#include "net/async.hpp"
#include "src/corvane_bot/permission_overwrite.hpp"
#include "src/corvane_bot/post_text.hpp"
#include "src/corvane_bot/write_outcome.hpp"
#include "src/line_printer.hpp"

namespace gravlin {

// The bot's readiness wait of start(): past it the writer works through REST alone.
inline constexpr net::Duration WRITER_READY_TIMEOUT{10.0};

// One copied message as the writer posts it: the parts its text is made of, and what goes
// beside the text.
struct MessagePost {
    PostParts parts;
    std::optional<std::string> avatar_url;  // the author's; a webhook post shows it
    std::vector<corvane::AttachmentRecord> files;
    std::optional<std::string> reply_to_id;  // the target post it answers
    std::vector<corvane::Embed> embeds = {};  // within the service's embed limits
};

// The first post of a message, and what its later parts need (see send_first_part).
struct SentPost {
    std::string id;  // empty when the post was made but its id did not read
    bool by_webhook = false;
    std::vector<std::string> later_parts;  // the texts still to post, in order
    bool cut = false;                      // the text was longer than MAX_POST_PARTS posts hold
};

// How the later parts of a message go: the way its first post went.
struct PartRoute {
    bool by_webhook = false;
    std::string author_name;
    std::optional<std::string> avatar_url;
};

// The service refused the bot's token (401): nothing more can be posted, so the replay calls
// (send_message, send_marker) let this failure through instead of containing it.
[[nodiscard]] bool token_refused(const std::exception_ptr& failure);

// A role create_role made: its id, and the permission bits it was made without because the
// service refused to let the bot grant them (0 when it has every bit asked for).
struct CreatedRole {
    std::string id;
    std::uint64_t permissions_left_out = 0;
};

class CorvaneWriter {
public:
    using Json = nlohmann::ordered_json;

    struct Validation {
        bool token = false;
        bool community = false;
        std::optional<std::string> bot_name;
        std::optional<std::string> community_name;
    };

    // Failure lines the teardown and tool_authors print go to `out`, which must outlive the
    // writer.
    // `community_id` is kept as decimal text; anything else fails with std::invalid_argument,
    // because it becomes part of every request path.
    CorvaneWriter(std::string token, std::string community_id, LinePrinter& out);
    ~CorvaneWriter();
    CorvaneWriter(const CorvaneWriter&) = delete;
    CorvaneWriter& operator=(const CorvaneWriter&) = delete;

    // Starts a bot unless one runs, then waits up to WRITER_READY_TIMEOUT for its ready event;
    // gives up silently (the writer is then degraded: REST only).
    [[nodiscard]] net::awaitable<void> start();
    // The REST client of the current bot; null while there is none.
    [[nodiscard]] corvane::HTTPClient* client() const noexcept;
    // Never fails (a cancellation still passes); leaves the bot running.
    [[nodiscard]] net::awaitable<Validation> validate();
    // Closes the bot and waits for its task; never fails.
    [[nodiscard]] net::awaitable<void> close();

    // Structure: REST failures pass to the caller unchanged. `bitrate` and `user_limit` are
    // sent only when given (voice channels).
    [[nodiscard]] net::awaitable<std::string> create_channel(std::string name, std::string topic = {}, int type = 0,
                                                             std::optional<std::string> parent_id = std::nullopt,
                                                             bool nsfw = false, std::optional<int> bitrate = std::nullopt,
                                                             std::optional<int> user_limit = std::nullopt);
    [[nodiscard]] net::awaitable<void> set_channel_nsfw(std::string channel_id, bool nsfw);
    // An absent parent takes the channel out of any category (an explicit null parent).
    [[nodiscard]] net::awaitable<bool> move_channel(std::string channel_id, std::optional<std::string> parent_id);
    [[nodiscard]] net::awaitable<Json> get_channels();
    // The community's roles, emojis and stickers, returned unchanged; failures pass.
    [[nodiscard]] net::awaitable<Json> get_roles();
    [[nodiscard]] net::awaitable<Json> get_emojis();
    [[nodiscard]] net::awaitable<Json> get_stickers();

    // Assets: the new id, or why there is none (a failure of an emoji or a sticker is also
    // logged, with its trace); only a cancellation passes. `permissions` is a permission bit
    // set as decimal text; absent sends none. When the service refuses the role for a bit the
    // bot does not hold, the role is made once more with the bits the bot holds, and the
    // result tells which were left out.
    [[nodiscard]] net::awaitable<Written<CreatedRole>> create_role(std::string name, long long color, bool hoist,
                                                                   bool mentionable,
                                                                   std::optional<std::string> permissions = std::nullopt);
    [[nodiscard]] net::awaitable<Written<std::string>> create_emoji(std::string name, std::string image);
    [[nodiscard]] net::awaitable<Written<std::string>> create_sticker(std::string name, std::string image);
    // Sets one role (type 0) or member (type 1) overwrite on a channel, replacing any earlier one
    // for that id; the channel's other overwrites stay. Failures pass.
    [[nodiscard]] net::awaitable<void> set_permission_overwrite(ChannelId channel_id, OverwriteId overwrite_id,
                                                                int type, PermissionBits bits);
    // Name, icon and banner in one request; done, or why not (only a cancellation passes).
    [[nodiscard]] net::awaitable<Written<>> update_guild_metadata(std::optional<std::string> name = std::nullopt,
                                                                  std::optional<std::string> icon = std::nullopt,
                                                                  std::optional<std::string> banner = std::nullopt);

    // ---- Message replay through webhooks (writer_replay.cpp) ----
    // Every webhook the tool creates or adopts carries this name, so a later run finds it.
    static constexpr const char* WEBHOOK_NAME = "Quillet-Migrator";
    // How long the first post after a start waits for a bot that is not ready yet.
    static constexpr net::Duration REPLAY_READY_WAIT{5.0};

    // The cached webhook of the channel, else the first one named WEBHOOK_NAME, else a new one;
    // or why there is none (a refused token and a cancellation pass). Nothing is cached after
    // a failure, so the next call retries.
    [[nodiscard]] net::awaitable<Written<corvane::Webhook>> _get_or_create_webhook(std::string channel_id);
    // The channel's webhook found or made anew, the cached one dropped (the service no longer
    // knows it); absent, with the reason in `notes`, when that fails.
    [[nodiscard]] net::awaitable<std::optional<corvane::Webhook>> _webhook_again(std::string channel_id,
                                                                                std::vector<std::string>& notes);
    // One source message as one post: through the channel's webhook under "<author> (via
    // Discord)" when it has neither files nor a reply link, else by the bot with an author
    // line (a notice: by the bot, its text alone); its embeds go with it either way. A text over
    // the length limit goes out as several posts the same way, files, embeds and reply link on
    // the first; the first's id is the result, and a failure of a later one ends the rest and
    // is noted. A webhook that could not be had is noted too (the post then goes by the bot).
    // The new message's id as text (empty when the post was made but its id did not read), or
    // why there is none, with the service's field errors when it named any (never retried
    // here, so a post is never made twice). A refused token and a cancellation pass; throws
    // std::logic_error before start.
    [[nodiscard]] net::awaitable<Written<std::string>> send_message(std::string channel_id, MessagePost post);
    // The first post of send_message alone, so that the caller records it before the next is
    // made; its later parts then go one at a time through send_later_part. A webhook the
    // service no longer knows (404, or 401 for its token) is dropped from the cache and found
    // or made again once: nothing was posted.
    [[nodiscard]] net::awaitable<Written<SentPost>> send_first_part(std::string channel_id, MessagePost post);
    // One later part (`text`), recognised among the tool's posts newer than `after_id` when
    // the service fails to answer (see send_first_part for the webhook).
    [[nodiscard]] net::awaitable<Written<std::string>> send_later_part(std::string channel_id, PartRoute route,
                                                                       std::string text, std::string after_id);
    // The text alone, by the bot; failures as for send_message, without field errors.
    [[nodiscard]] net::awaitable<Written<std::string>> send_marker(std::string channel_id, std::string text);
    // Who posts for the tool in the channel: its webhook there (found or made as for a post;
    // a failure is printed and leaves it unknown) and its bot user. Any other failure passes.
    [[nodiscard]] net::awaitable<ToolAuthors> tool_authors(std::string channel_id);
    // The channel's newest posts (at most `limit`, up to 100), oldest first, as the service
    // sends them. A failure passes.
    [[nodiscard]] net::awaitable<Json> recent_posts(std::string channel_id, int limit = 100);
    // When set and false, no post, part or marker goes out: a stop taken elsewhere (a refused
    // token, a failed save, a ban, in any channel) holds every other channel's next request
    // from the moment it is taken; the write then fails as a cancellation.
    std::function<bool()> may_post;
    // Set once a post after the latest start() has waited for readiness (or found it).
    bool _ready_wait_done = false;

    // ---- Teardown (writer_teardown.cpp) ----
    // Each works on what the target lists now, not on the state file. Progress is awaited after
    // each success only: (name or "Unknown", count so far, total). A single failed deletion is
    // printed and skipped; a failed listing passes (emoji and sticker listings: printed, that
    // kind skipped).
    using DeletionProgress = std::function<net::awaitable<void>(std::string, int, int)>;
    // (name or "Unknown", "Emoji" or "Sticker", count so far of that kind, total of that kind)
    using KindDeletionProgress = std::function<net::awaitable<void>(std::string, std::string, int, int)>;
    // "REMOVED" when a removal was requested (even one that failed and was printed), else "SKIP".
    struct LogoBannerRemoval {
        std::string icon;
        std::string banner;
    };
    struct AssetDeletions {
        int emojis = 0;
        int stickers = 0;
    };

    [[nodiscard]] net::awaitable<LogoBannerRemoval> remove_community_logo_and_banner();
    // Channels first, then categories; the count of those deleted.
    [[nodiscard]] net::awaitable<int> delete_all_channels(DeletionProgress progress_callback = {});
    // Deletes every overwrite of every channel and category; a single failed overwrite is silent.
    // The count of channels processed.
    [[nodiscard]] net::awaitable<int> reset_channel_permissions(DeletionProgress progress_callback = {});
    // Every role except managed ones and "@everyone".
    [[nodiscard]] net::awaitable<int> delete_all_roles(DeletionProgress progress_callback = {});
    [[nodiscard]] net::awaitable<AssetDeletions> delete_all_emojis_and_stickers(
        KindDeletionProgress progress_callback = {});

    [[nodiscard]] bool is_ready() const noexcept { return _ready_event.is_set(); }

    const std::string token;
    const std::string community_id;
    std::unique_ptr<corvane::Bot> bot;

    net::Task<void> _bot_task;
    net::Event _ready_event;
    // Target channel id -> its webhook; kept across close and start.
    std::map<std::string, corvane::Webhook> _webhooks;

private:
    // The REST client, or std::logic_error when the writer was never started.
    corvane::HTTPClient& rest() const;
    // The checks of validate(), filling `found` (validate's, alive across the call) as they go.
    [[nodiscard]] net::awaitable<void> read_validation(Validation& found);
    // The REST client shared, for a coroutine that may outlive a close; std::logic_error
    // before start, as rest().
    std::shared_ptr<corvane::HTTPClient> rest_shared() const;
    // An emoji or a sticker ("emoji" / "sticker"); a failure is logged, then handed back.
    [[nodiscard]] net::awaitable<Written<std::string>> create_asset(std::string kind, std::string name,
                                                                    std::string image);
    // The requests behind the writes above; each lets its failure pass to the write that
    // contains it.
    [[nodiscard]] net::awaitable<std::string> post_role(std::string name, long long color, bool hoist,
                                                        bool mentionable, std::optional<std::string> permissions);
    // The role made once more with the bits the bot holds of `permissions`; absent when it
    // holds them all, so that a second request would be refused the same way.
    [[nodiscard]] net::awaitable<std::optional<CreatedRole>> post_role_with_held_bits(std::string name, long long color,
                                                                                      bool hoist, bool mentionable,
                                                                                      std::string permissions);
    [[nodiscard]] net::awaitable<std::string> post_asset(std::string kind, std::string name, std::string image);
    [[nodiscard]] net::awaitable<void> patch_guild(std::optional<std::string> name, std::optional<std::string> icon,
                                                   std::optional<std::string> banner);
    [[nodiscard]] net::awaitable<corvane::Webhook> find_or_create_webhook(std::string channel_id);
    // Waits for readiness once per start (REPLAY_READY_WAIT), for the first post after it.
    [[nodiscard]] net::awaitable<void> wait_for_readiness_once();

    LinePrinter& out_;
    std::optional<std::string> bot_user_id_;  // read by tool_authors once
};

}  // namespace gravlin
