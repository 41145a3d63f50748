#pragma once
// Client: the event-driven front of the library. start() creates the REST client and the
// gateway, turns each dispatch into models, keeps the current user, guild and channel caches
// up to date and runs the handlers registered per "on_" name, one after another. Loop thread
// only. The Client owns `_gateway` and shares `_http` with the models it hands out, which may
// outlive it; the Client must outlive start() and every handler it runs. Handlers are
// registered before start().
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "corvane/event_handler.hpp"
#include "corvane/gateway.hpp"
#include "corvane/gateway_enums.hpp"
#include "corvane/http.hpp"
#include "corvane/models/channel.hpp"
#include "corvane/models/guild.hpp"
#include "corvane/models/message.hpp"
#include "corvane/models/profile.hpp"
#include "corvane/models/user.hpp"
#include "corvane/models/webhook.hpp"
#include "net/async.hpp"

namespace corvane {

struct ClientOptions {
    // Requested at identify.
    Intents intents = Intents::default_();
    // REST base URL; absent means the REST client's default (CORVANE_API_URL or the public one).
    std::optional<std::string> api_url;
    // Passed to the gateway created by start(); tests pin the heartbeat jitter here.
    GatewayOptions gateway;
};

class Client {
public:
    explicit Client(ClientOptions options = {});
    virtual ~Client();
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    Intents intents;
    std::optional<std::string> api_url;
    // Absent until start(); after close() they stay in place, closed. Each start() makes a new
    // REST client; models built through the old one keep it alive and keep using it.
    std::shared_ptr<HTTPClient> _http;
    std::unique_ptr<Gateway> _gateway;

    // The current user, set by every "READY".
    [[nodiscard]] const std::optional<User>& user() const noexcept { return user_; }
    // The cached guilds in order of first insertion.
    [[nodiscard]] std::vector<Guild> guilds() const;
    // The cached channel of that id, or null.
    [[nodiscard]] const Channel* cached_channel(std::uint64_t id) const;

    // Registers `fn` under `name`, which must begin with "on_"; otherwise fails with
    // std::invalid_argument "Event handler must start with 'on_', got '<name>'".
    template <class F>
    EventHandlerPtr event(const std::string& name, F fn) {
        check_event_name(name);
        return add_listener(name, make_event_handler(std::move(fn)));
    }
    // Registers `fn` under "on_" + event_name, unchecked.
    template <class F>
    EventHandlerPtr on(const std::string& event_name, F fn) {
        return add_listener("on_" + event_name, make_event_handler(std::move(fn)));
    }
    // Appends an already erased handler under `name` (no check). Returns its registration.
    EventHandlerPtr add_listener(const std::string& name, EventHandler handler);
    EventHandlerPtr add_listener(const std::string& name, EventHandlerPtr handler);
    // Removes the first registration of exactly this handler under `name`; false when absent.
    bool remove_listener(const std::string& name, const EventHandlerPtr& handler);
    [[nodiscard]] std::size_t listener_count(const std::string& name) const;

    // Runs the handlers of `name` one after another with `args`; a failing handler is logged
    // ("Error in event handler '<name>'") and the next one runs.
    [[nodiscard]] net::awaitable<void> fire(std::string name, EventArgs args);
    // The gateway's dispatch callback: cache updates first, then the handlers.
    [[nodiscard]] net::awaitable<void> dispatch(std::string event, Json data);

    // Creates the REST client and the gateway and runs the connection until it is closed.
    // Whatever happens, close() has run when start() ends; failures then reach the caller.
    [[nodiscard]] net::awaitable<void> start(std::string token);
    // Closes the gateway, then the REST client. Safe to call more than once.
    [[nodiscard]] net::awaitable<void> close();
    [[nodiscard]] bool is_closed() const noexcept { return closed_; }
    // Blocking form for programs without their own loop: runs start() on net::io() until it
    // ends; SIGINT or SIGTERM closes the client ("Bot stopped by KeyboardInterrupt").
    void run(std::string token);

    // REST conveniences; each fails with std::logic_error before start().
    [[nodiscard]] net::awaitable<Channel> fetch_channel(Snowflake channel_id);
    [[nodiscard]] net::awaitable<Message> fetch_message(Snowflake channel_id, Snowflake message_id);
    [[nodiscard]] net::awaitable<void> delete_message(Snowflake channel_id, Snowflake message_id);
    [[nodiscard]] net::awaitable<Guild> fetch_guild(Snowflake guild_id);
    [[nodiscard]] net::awaitable<User> fetch_user(Snowflake user_id);
    [[nodiscard]] net::awaitable<UserProfile> fetch_user_profile(Snowflake user_id,
                                                                 std::optional<Snowflake> guild_id = std::nullopt);
    [[nodiscard]] net::awaitable<Webhook> fetch_webhook(Snowflake webhook_id);
    [[nodiscard]] net::awaitable<std::vector<Webhook>> fetch_channel_webhooks(Snowflake channel_id);
    [[nodiscard]] net::awaitable<std::vector<Webhook>> fetch_guild_webhooks(Snowflake guild_id);
    [[nodiscard]] net::awaitable<Webhook> create_webhook(Snowflake channel_id, std::string name,
                                                         std::optional<std::string> avatar = std::nullopt);
    [[nodiscard]] net::awaitable<void> add_reaction(Snowflake channel_id, Snowflake message_id, EmojiValue emoji);
    [[nodiscard]] net::awaitable<void> remove_reaction(Snowflake channel_id, Snowflake message_id, EmojiValue emoji,
                                                       Snowflake user_id = "@me");
    [[nodiscard]] net::awaitable<void> clear_reactions(Snowflake channel_id, Snowflake message_id);
    [[nodiscard]] net::awaitable<void> clear_reaction(Snowflake channel_id, Snowflake message_id, EmojiValue emoji);

protected:
    static void check_event_name(const std::string& name);
    // Registrations made while this is non-empty are tagged with it (the extension being set
    // up), so that they can be dropped before the extension's code is unmapped.
    std::string registering_owner_;
    std::size_t remove_listeners_owned_by(const std::string& owner);

private:
    // The coroutine holds the returned reference for as long as its request runs.
    std::shared_ptr<HTTPClient> http();
    Message build_message(const Json& data);

    // One row of the dispatch table per known event.
    net::awaitable<void> on_ready(Json data);
    net::awaitable<void> on_message_create(Json data);
    net::awaitable<void> on_message_update(Json data);
    net::awaitable<void> on_guild_create(Json data);
    net::awaitable<void> on_guild_delete(Json data);
    net::awaitable<void> on_channel_create(Json data);
    net::awaitable<void> on_channel_update(Json data);
    net::awaitable<void> on_channel_delete(Json data);
    net::awaitable<void> on_reaction_add(Json data);
    net::awaitable<void> on_reaction_remove(Json data);
    net::awaitable<void> on_reaction_clear(Json data);
    net::awaitable<void> on_reaction_clear_emoji(Json data);

    using Row = net::awaitable<void> (Client::*)(Json);
    static const std::map<std::string, Row, std::less<>>& dispatch_table();

    GatewayOptions gateway_options_;
    struct Registration {
        EventHandlerPtr handler;
        std::string owner;
    };
    std::map<std::string, std::vector<Registration>, std::less<>> handlers_;
    std::optional<User> user_;
    std::vector<std::pair<std::uint64_t, Guild>> guilds_;  // first-insertion order
    std::map<std::uint64_t, Channel> channels_;
    bool closed_ = false;
};

}  // namespace corvane
