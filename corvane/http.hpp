/*
 * Declares the client through which the REST operations reach the service. A call starts in an
 * endpoint method, a coroutine that turns its arguments into a Route with _route and passes it to
 * request, together with a JSON body or multipart form, query pairs or an audit-log reason where
 * the operation has them. Since request is the shared step, one limiter and one connection pool
 * serve a client's operations. The pool comes and goes through open, close or a Scope, while the
 * limiter's state outlasts it. Results come back as decoded JSON, or as nothing for operations
 * that drop the reply.
 */
#pragma once
// HTTPClient: the Corvane REST client. `request` runs every call through the per-bucket rate
// limiter, retries throttling, server errors and transport failures (five attempts) and maps
// error replies to the typed errors of corvane/errors.hpp; the endpoint operations build a
// Route and a body and call it. Loop thread only. The client owns its connection pool and
// limiter; callers keep the client alive until every operation they started has finished.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "corvane/emoji_value.hpp"
#include "corvane/file.hpp"
#include "corvane/rate_limiter.hpp"
#include "corvane/route.hpp"
#include "corvane/snowflake.hpp"
#include "net/async.hpp"
#include "net/multipart.hpp"
#include "net/url.hpp"

namespace net {
// A forward declaration is enough because pool_ holds the pool behind a unique_ptr; code that
// destroys or resets that pointer must see the complete type.
class HttpPool;
}

namespace corvane {

using Json = nlohmann::ordered_json;

// The version segment belongs to this address and not to the path templates, which start at the
// resource, as in "/guilds/{guild_id}".
inline constexpr std::string_view DEFAULT_API_URL = "https://api.corvane.chat/v1";
// First half of the User-Agent's product token; a slash joins it to LIBRARY_VERSION, so a change
// here is visible to the service.
inline constexpr std::string_view LIBRARY_TITLE = "corvanekit";
// Bump this with each release: the User-Agent text is the place where the service sees it.
inline constexpr std::string_view LIBRARY_VERSION = "0.3.1";
// The library's project page, named in the User-Agent.
inline constexpr std::string_view LIBRARY_URL = "https://corvane.chat/developers/corvanekit";

// CORVANE_API_URL when set and non-empty, otherwise DEFAULT_API_URL.
std::string default_api_url();
// "corvanekit/0.3.1 (<project address>)".
std::string _get_user_agent();

// Endpoint methods take their arguments by value because they are coroutines: parameters passed by
// value live in the coroutine frame and survive suspension, while a reference parameter could
// dangle once the caller moves on. Keep that when adding an operation. The `this` pointer is not
// protected in that way, which is why the client has to outlive its running operations.
// [[nodiscard]] makes the compiler warn when a returned awaitable is dropped without being
// awaited.
class HTTPClient {
public:
    // Sends nothing and opens no connection. An empty `api_url` means default_api_url().
    explicit HTTPClient(std::string token, bool is_bot = true, std::string api_url = {});
    // Declared here but not defined inline: destroying pool_ needs the complete HttpPool, and this
    // header has only its forward declaration.
    ~HTTPClient();
    // Copying is ruled out, and with the copy operations declared no implicit move exists either.
    // The client therefore keeps one address for life, which running coroutines and Scope objects
    // rely on through their pointers to it.
    HTTPClient(const HTTPClient&) = delete;
    HTTPClient& operator=(const HTTPClient&) = delete;

    // Returns a reference into the client, valid as long as the client lives; copy the text if it
    // has to last longer.
    [[nodiscard]] const std::string& token() const noexcept { return token_; }
    [[nodiscard]] bool is_bot() const noexcept { return is_bot_; }
    [[nodiscard]] const std::string& api_url() const noexcept { return api_url_; }

    // Builds a Route without sending it and, being const, without changing the client. Keys in
    // `params` carry the names that stand in braces in `path`: "/guilds/{guild_id}" goes with an
    // entry "guild_id". A path without braces, such as "/guilds", needs no params. Callers then
    // move the result into request.
    [[nodiscard]] Route _route(std::string method, std::string path, Route::Params params = {}) const;

    // Returns the decoded reply body, or null for 204. `json` and `data` are never both given.
    // An audit-log `reason` holding CR or LF throws std::invalid_argument before anything is sent.
    [[nodiscard]] net::awaitable<Json> request(Route route, std::optional<Json> json = std::nullopt,
                                               std::optional<net::Multipart> data = std::nullopt,
                                               net::QueryParams params = {},
                                               std::optional<std::string> reason = std::nullopt);

    // Opens the connection pool now (request opens it lazily otherwise).
    void open();
    // Closes the pool if open; the next request opens a new one. Buckets and gate stay.
    void close();
    // False on a fresh client until open() or a first request creates the pool, and false again
    // after close().
    [[nodiscard]] bool is_open() const noexcept;

    // Scoped use: `auto scope = http.scoped();` opens now and closes when the scope ends.
    class Scope {
    public:
        // Keeps a pointer to the client, so the client must outlive the scope. If open() throws,
        // the constructor does not finish and the destructor's close() does not run.
        explicit Scope(HTTPClient& c) : c_(&c) { c.open(); }
        // Takes the client over and leaves the source with null, so that one of the two
        // destructors closes the pool and the other does nothing.
        Scope(Scope&& o) noexcept : c_(std::exchange(o.c_, nullptr)) {}
        // Assignment would have to close the target's client first, so it is disabled. The
        // declared move constructor also suppresses copying, which keeps a single owner for the
        // closing step.
        Scope& operator=(Scope&&) = delete;
        // Null marks a scope that was moved from. Scopes opened on the same client share its one
        // pool, so the first to end closes it for the others too, and a later request then opens a
        // new one.
        ~Scope() {
            if (c_) c_->close();
        }
        // Must not be used on a moved-from scope, whose pointer is null; the same goes for
        // operator->.
        HTTPClient& operator*() const noexcept { return *c_; }
        HTTPClient* operator->() const noexcept { return c_; }

    private:
        // Not owned; null after a move.
        HTTPClient* c_;
    };
    // The Scope is built directly in the caller's variable. Keep it in a named variable: an
    // unnamed one would be destroyed at the end of the statement and close the pool at once.
    [[nodiscard]] Scope scoped() { return Scope(*this); }

    // "name:id" for a custom emoji, else the percent-encoded emoji character(s).
    [[nodiscard]] static std::string _emoji_to_url_format(const EmojiValue& emoji);

    // Shared by the calls that pass through request, so a change made here from outside affects
    // the client's other operations as well. It is declared ahead of the private members and is
    // therefore destroyed after pool_.
    RateLimiter _rate_limiter;

    // ---- Users and gateway ----
    [[nodiscard]] net::awaitable<Json> get_gateway();
    [[nodiscard]] net::awaitable<Json> get_gateway_bot();
    [[nodiscard]] net::awaitable<Json> get_current_user();
    [[nodiscard]] net::awaitable<Json> get_user(Snowflake user_id);
    // Without `guild_id` the profile is asked for with no community named.
    [[nodiscard]] net::awaitable<Json> get_user_profile(Snowflake user_id,
                                                        std::optional<Snowflake> guild_id = std::nullopt);
    [[nodiscard]] net::awaitable<Json> get_current_user_guilds();
    // `avatar` and `banner` are raw image bytes.
    [[nodiscard]] net::awaitable<Json> modify_current_user(std::optional<std::string> username = std::nullopt,
                                                           std::optional<std::string> avatar = std::nullopt,
                                                           std::optional<std::string> banner = std::nullopt,
                                                           Json extra = nullptr);

    // ---- Channels and messages ----
    [[nodiscard]] net::awaitable<Json> get_channel(Snowflake channel_id);
    // A non-empty `files` sends a multipart form instead of a JSON body.
    [[nodiscard]] net::awaitable<Json> send_message(Snowflake channel_id,
                                                    std::optional<std::string> content = std::nullopt,
                                                    std::optional<Json> embeds = std::nullopt,
                                                    std::optional<std::vector<AttachmentRecord>> files = std::nullopt,
                                                    std::optional<Json> message_reference = std::nullopt);
    [[nodiscard]] net::awaitable<Json> get_message(Snowflake channel_id, Snowflake message_id);
    // Makes one request and returns its reply; it does not walk through further pages. `limit`
    // goes out as given, with no range check here.
    [[nodiscard]] net::awaitable<Json> get_messages(Snowflake channel_id, int limit = 50,
                                                    std::optional<Snowflake> before = std::nullopt,
                                                    std::optional<Snowflake> after = std::nullopt);
    // Takes no files, unlike send_message: an edit goes out as a JSON body.
    [[nodiscard]] net::awaitable<Json> edit_message(Snowflake channel_id, Snowflake message_id,
                                                    std::optional<std::string> content = std::nullopt,
                                                    std::optional<Json> embeds = std::nullopt);
    // Operations returning void still wait for the reply, so a refusal by the service reaches the
    // caller as an exception from the co_await.
    [[nodiscard]] net::awaitable<void> delete_message(Snowflake channel_id, Snowflake message_id);
    // The optional parameters tell "not given" apart from real values such as 0, false or an empty
    // text. Members without a parameter of their own go into `extra`, whose default is a JSON
    // null.
    [[nodiscard]] net::awaitable<Json> modify_channel(Snowflake channel_id,
                                                      std::optional<std::string> name = std::nullopt,
                                                      std::optional<int> type = std::nullopt,
                                                      std::optional<std::string> topic = std::nullopt,
                                                      std::optional<int> position = std::nullopt,
                                                      std::optional<Snowflake> parent_id = std::nullopt,
                                                      std::optional<bool> nsfw = std::nullopt,
                                                      Json extra = nullptr);
    [[nodiscard]] net::awaitable<void> delete_channel(Snowflake channel_id);
    // `allow` and `deny` are permission bit sets (integer or decimal text), sent as decimal text.
    [[nodiscard]] net::awaitable<void> edit_channel_permissions(Snowflake channel_id, Snowflake overwrite_id,
                                                                std::optional<Snowflake> allow = std::nullopt,
                                                                std::optional<Snowflake> deny = std::nullopt,
                                                                int type = 0, Json extra = nullptr);
    [[nodiscard]] net::awaitable<void> delete_channel_permission(Snowflake channel_id, Snowflake overwrite_id);

    // ---- Communities ----
    [[nodiscard]] net::awaitable<Json> get_guild(Snowflake guild_id);
    [[nodiscard]] net::awaitable<Json> get_guild_channels(Snowflake guild_id);
    // `icon` is raw image bytes, and an empty text counts as no icon.
    [[nodiscard]] net::awaitable<Json> create_guild(std::string name, std::optional<std::string> icon = std::nullopt);
    [[nodiscard]] net::awaitable<void> delete_guild(Snowflake guild_id);
    [[nodiscard]] net::awaitable<Json> modify_guild(Snowflake guild_id,
                                                    std::optional<std::string> name = std::nullopt,
                                                    std::optional<std::string> icon = std::nullopt,
                                                    Json extra = nullptr);
    // `type` and `nsfw` are plain values, so their defaults 0 and false are sent explicitly.
    // `bitrate`, `user_limit` and `position` share one type and sit side by side: swapped
    // arguments would still compile.
    [[nodiscard]] net::awaitable<Json> create_guild_channel(Snowflake guild_id, std::string name, int type = 0,
                                                            std::optional<std::string> topic = std::nullopt,
                                                            std::optional<int> bitrate = std::nullopt,
                                                            std::optional<int> user_limit = std::nullopt,
                                                            std::optional<int> position = std::nullopt,
                                                            std::optional<Snowflake> parent_id = std::nullopt,
                                                            bool nsfw = false, Json extra = nullptr);

    // ---- Members ----
    [[nodiscard]] net::awaitable<Json> get_guild_member(Snowflake guild_id, Snowflake user_id);
    // Returns a single page; a caller who wants more calls again with another `after`.
    [[nodiscard]] net::awaitable<Json> get_guild_members(Snowflake guild_id, int limit = 100,
                                                         std::optional<Snowflake> after = std::nullopt);
    // `reason` goes to the audit-log argument of request, so the CR/LF rule stated there applies
    // here, and the exception shows when the awaitable is awaited.
    [[nodiscard]] net::awaitable<void> add_guild_member_role(Snowflake guild_id, Snowflake user_id, Snowflake role_id,
                                                             std::optional<std::string> reason = std::nullopt);
    [[nodiscard]] net::awaitable<void> remove_guild_member_role(Snowflake guild_id, Snowflake user_id,
                                                                Snowflake role_id,
                                                                std::optional<std::string> reason = std::nullopt);
    [[nodiscard]] net::awaitable<void> kick_guild_member(Snowflake guild_id, Snowflake user_id,
                                                         std::optional<std::string> reason = std::nullopt);
    // Zero for either amount, the default, leaves that member out of the request.
    [[nodiscard]] net::awaitable<void> ban_guild_member(Snowflake guild_id, Snowflake user_id,
                                                        int delete_message_days = 0, int delete_message_seconds = 0,
                                                        std::optional<std::string> reason = std::nullopt);
    [[nodiscard]] net::awaitable<void> unban_guild_member(Snowflake guild_id, Snowflake user_id,
                                                          std::optional<std::string> reason = std::nullopt);
    // Without `until` the time-out is lifted ("communication_disabled_until" null).
    [[nodiscard]] net::awaitable<Json> timeout_guild_member(Snowflake guild_id, Snowflake user_id,
                                                            std::optional<std::string> until = std::nullopt,
                                                            std::optional<std::string> reason = std::nullopt);
    // An absent `communication_disabled_until` is not a null, so use timeout_guild_member to lift
    // a time-out. That parameter and `reason` have the same type and stand next to each other: a
    // swapped pair compiles silently.
    [[nodiscard]] net::awaitable<Json> modify_guild_member(
        Snowflake guild_id, Snowflake user_id, std::optional<std::string> nick = std::nullopt,
        std::optional<std::vector<Snowflake>> roles = std::nullopt, std::optional<bool> mute = std::nullopt,
        std::optional<bool> deaf = std::nullopt, std::optional<Snowflake> channel_id = std::nullopt,
        std::optional<std::string> communication_disabled_until = std::nullopt,
        std::optional<std::string> reason = std::nullopt, Json extra = nullptr);

    // ---- Roles ----
    [[nodiscard]] net::awaitable<Json> get_guild_roles(Snowflake guild_id);
    // `permissions` is a bit set (integer or decimal text), sent as decimal text.
    [[nodiscard]] net::awaitable<Json> create_guild_role(Snowflake guild_id,
                                                         std::optional<std::string> name = std::nullopt,
                                                         std::optional<Snowflake> permissions = std::nullopt,
                                                         long long color = 0, bool hoist = false,
                                                         bool mentionable = false, Json extra = nullptr);
    // Unlike in create_guild_role, color, hoist and mentionable are optional here, so that a
    // caller can change one property without stating the others.
    [[nodiscard]] net::awaitable<Json> modify_guild_role(Snowflake guild_id, Snowflake role_id,
                                                         std::optional<std::string> name = std::nullopt,
                                                         std::optional<Snowflake> permissions = std::nullopt,
                                                         std::optional<long long> color = std::nullopt,
                                                         std::optional<bool> hoist = std::nullopt,
                                                         std::optional<bool> mentionable = std::nullopt,
                                                         Json extra = nullptr);
    [[nodiscard]] net::awaitable<void> delete_guild_role(Snowflake guild_id, Snowflake role_id);

    // ---- Emojis and stickers (images are raw bytes) ----
    [[nodiscard]] net::awaitable<Json> get_guild_emojis(Snowflake guild_id);
    [[nodiscard]] net::awaitable<Json> get_guild_emoji(Snowflake guild_id, Snowflake emoji_id);
    // `image` is the file's bytes, not a data URI; asset_body does the conversion. An empty
    // `roles` list is not the same as an absent one.
    [[nodiscard]] net::awaitable<Json> create_guild_emoji(Snowflake guild_id, std::string name, std::string image,
                                                          std::optional<std::vector<Snowflake>> roles = std::nullopt,
                                                          std::optional<std::string> reason = std::nullopt);
    [[nodiscard]] net::awaitable<void> delete_guild_emoji(Snowflake guild_id, Snowflake emoji_id,
                                                          std::optional<std::string> reason = std::nullopt);
    [[nodiscard]] net::awaitable<Json> get_guild_stickers(Snowflake guild_id);
    [[nodiscard]] net::awaitable<Json> get_guild_sticker(Snowflake guild_id, Snowflake sticker_id);
    [[nodiscard]] net::awaitable<Json> create_guild_sticker(Snowflake guild_id, std::string name, std::string image,
                                                            std::optional<std::vector<Snowflake>> roles = std::nullopt,
                                                            std::optional<std::string> reason = std::nullopt);
    [[nodiscard]] net::awaitable<void> delete_guild_sticker(Snowflake guild_id, Snowflake sticker_id,
                                                            std::optional<std::string> reason = std::nullopt);

    // ---- Webhooks (avatars are texts the caller already prepared) ----
    [[nodiscard]] net::awaitable<Json> get_guild_webhooks(Snowflake guild_id);
    [[nodiscard]] net::awaitable<Json> get_channel_webhooks(Snowflake channel_id);
    [[nodiscard]] net::awaitable<Json> create_webhook(Snowflake channel_id, std::string name,
                                                      std::optional<std::string> avatar = std::nullopt);
    [[nodiscard]] net::awaitable<Json> get_webhook(Snowflake webhook_id);
    // `token` is passed for this one call and is separate from the token_ the client holds.
    [[nodiscard]] net::awaitable<Json> get_webhook_with_token(Snowflake webhook_id, std::string token);
    [[nodiscard]] net::awaitable<Json> modify_webhook(Snowflake webhook_id, std::optional<std::string> name = std::nullopt,
                                                      std::optional<std::string> avatar = std::nullopt,
                                                      std::optional<Snowflake> channel_id = std::nullopt);
    [[nodiscard]] net::awaitable<Json> modify_webhook_with_token(Snowflake webhook_id, std::string token,
                                                                 std::optional<std::string> name = std::nullopt,
                                                                 std::optional<std::string> avatar = std::nullopt,
                                                                 std::optional<Snowflake> channel_id = std::nullopt);
    [[nodiscard]] net::awaitable<void> delete_webhook(Snowflake webhook_id,
                                                      std::optional<std::string> reason = std::nullopt);
    [[nodiscard]] net::awaitable<void> delete_webhook_with_token(Snowflake webhook_id, std::string token);
    // Null when the service answers 204 (without `wait`).
    [[nodiscard]] net::awaitable<Json> execute_webhook(Snowflake webhook_id, std::string token,
                                                       std::optional<std::string> content = std::nullopt,
                                                       std::optional<Json> embeds = std::nullopt,
                                                       std::optional<std::string> username = std::nullopt,
                                                       std::optional<std::string> avatar_url = std::nullopt,
                                                       bool wait = false);

    // ---- Reactions ----
    [[nodiscard]] net::awaitable<void> add_reaction(Snowflake channel_id, Snowflake message_id, EmojiValue emoji);
    // The default user "@me" is a text inside a Snowflake and ends up in the path as it is, aiming
    // at the caller's own reaction.
    [[nodiscard]] net::awaitable<void> delete_reaction(Snowflake channel_id, Snowflake message_id, EmojiValue emoji,
                                                       Snowflake user_id = "@me");
    [[nodiscard]] net::awaitable<Json> get_reaction_users(Snowflake channel_id, Snowflake message_id,
                                                          EmojiValue emoji, int limit = 25,
                                                          std::optional<Snowflake> after = std::nullopt);
    [[nodiscard]] net::awaitable<void> delete_all_reactions(Snowflake channel_id, Snowflake message_id);
    [[nodiscard]] net::awaitable<void> delete_all_reactions_for_emoji(Snowflake channel_id, Snowflake message_id,
                                                                      EmojiValue emoji);

private:
    // The reference points into what pool_ owns, so it must not be used after close().
    net::HttpPool& pool();

    std::string token_;
    bool is_bot_;
    std::string api_url_;
    // Holds no pool while the client is closed. As the last member it is destroyed first, before
    // the texts and the limiter.
    std::unique_ptr<net::HttpPool> pool_;
};

}  // namespace corvane
