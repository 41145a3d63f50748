/*
 * Turns gateway events into model objects, keeps the guild and channel caches current and hands
 * the results to registered handlers; it also wraps REST calls in typed methods. An event enters
 * at dispatch, is parsed and cached by its on_... method and ends in fire, which awaits the
 * handlers one after another. start() creates the REST client and the gateway and stays in the
 * connection until it ends, then closes both. The fetch methods and the other REST wrappers work
 * only after start() has created the REST client, and some of them refresh the same caches.
 */
#include "corvane/client.hpp"

#include <algorithm>
#include <stdexcept>

#include "corvane/failure_text.hpp"
#include "corvane/loggers.hpp"
#include "corvane/models/json_fields.hpp"
#include "corvane/models/raw_reaction_events.hpp"
#include "net/log.hpp"
#include "net/text.hpp"

namespace corvane {

namespace {

// Built in a statement of its own: g++ 12 mishandles braced lists inside co_await expressions.
EventArgs one(std::any value) {
    // The arguments travel as std::any, so a handler must ask for the exact type that the event's
    // method put in.
    EventArgs args;
    args.push_back(std::move(value));
    return args;
}

// Delete events carry only ids; they are refused exactly as a model refuses a bad id.
std::uint64_t id_of(const Json& data) { return detail::required_snowflake(data, "id"); }

}  // namespace

Client::Client(ClientOptions options)
    : intents(options.intents), api_url(std::move(options.api_url)), gateway_options_(std::move(options.gateway)) {}

Client::~Client() = default;

// guilds_ is a sequence of id and guild pairs in the order first seen, and the result keeps that
// order. The guilds are copies, so later events don't alter them.
std::vector<Guild> Client::guilds() const {
    std::vector<Guild> out;
    out.reserve(guilds_.size());
    for (const auto& [id, g] : guilds_) out.push_back(g);
    return out;
}

// The pointer leads into the cache. Don't keep it across a co_await, where an event may erase the
// channel.
const Channel* Client::cached_channel(std::uint64_t id) const {
    auto it = channels_.find(id);
    return it == channels_.end() ? nullptr : &it->second;
}

void Client::check_event_name(const std::string& name) {
    if (!name.starts_with("on_"))
        throw std::invalid_argument("Event handler must start with 'on_', got '" + name + "'");
}

// The returned pointer is the handle for remove_listener, which compares pointers, not callables.
EventHandlerPtr Client::add_listener(const std::string& name, EventHandler handler) {
    return add_listener(name, std::make_shared<const EventHandler>(std::move(handler)));
}

// Records which extension, if one is in its setup, made the registration. There is no check for
// duplicates: a handler added twice runs twice per event.
EventHandlerPtr Client::add_listener(const std::string& name, EventHandlerPtr handler) {
    handlers_[name].push_back(Registration{handler, registering_owner_});
    return handler;
}

// Takes out the first registration of this handler only, so one added twice needs two calls. The
// result is false when the name or the handler is unknown.
bool Client::remove_listener(const std::string& name, const EventHandlerPtr& handler) {
    auto it = handlers_.find(name);
    if (it == handlers_.end()) return false;
    auto& list = it->second;
    auto pos = std::find_if(list.begin(), list.end(), [&](const Registration& r) { return r.handler == handler; });
    if (pos == list.end()) return false;
    list.erase(pos);
    return true;
}

// Goes through the lists of all event names, since an extension may have registered for several.
// It matches the stamp set by add_listener and returns how many entries went.
std::size_t Client::remove_listeners_owned_by(const std::string& owner) {
    std::size_t removed = 0;
    for (auto& [name, list] : handlers_)
        removed += std::erase_if(list, [&](const Registration& r) { return r.owner == owner; });
    return removed;
}

std::size_t Client::listener_count(const std::string& name) const {
    auto it = handlers_.find(name);
    return it == handlers_.end() ? 0 : it->second.size();
}

// Handlers run in registration order, each awaited to its end before the next starts, so a slow
// one delays the rest. A failure is logged and the next handler still runs.
net::awaitable<void> Client::fire(std::string name, EventArgs args) {
    auto it = handlers_.find(name);
    if (it == handlers_.end()) co_return;
    // A copy: a handler may register or remove handlers while the list is being walked.
    std::vector<EventHandlerPtr> list;
    // Copying the shared pointers also keeps each handler alive. One that is removed during the
    // walk still gets this event.
    for (const auto& r : it->second) list.push_back(r.handler);
    for (const auto& handler : list) {
        net::Contained<void> outcome;
        outcome = co_await net::contained((*handler)(args));
        if (outcome.failed()) loggers::client().error("Error in event handler '{}': {}", name, describe(outcome.failure()));
    }
}

// Maps exact, upper-case event names to the member functions that parse them. The table is built
// on the first call and shared by all clients, so it holds member pointers that dispatch applies
// to this.
const std::map<std::string, Client::Row, std::less<>>& Client::dispatch_table() {
    static const std::map<std::string, Row, std::less<>> table{
        {"READY", &Client::on_ready},
        {"MESSAGE_CREATE", &Client::on_message_create},
        {"MESSAGE_UPDATE", &Client::on_message_update},
        {"GUILD_CREATE", &Client::on_guild_create},
        {"GUILD_DELETE", &Client::on_guild_delete},
        {"CHANNEL_CREATE", &Client::on_channel_create},
        {"CHANNEL_UPDATE", &Client::on_channel_update},
        {"CHANNEL_DELETE", &Client::on_channel_delete},
        {"MESSAGE_REACTION_ADD", &Client::on_reaction_add},
        {"MESSAGE_REACTION_REMOVE", &Client::on_reaction_remove},
        {"MESSAGE_REACTION_REMOVE_ALL", &Client::on_reaction_clear},
        {"MESSAGE_REACTION_REMOVE_EMOJI", &Client::on_reaction_clear_emoji},
    };
    return table;
}

// Events whose handlers get the raw data and no cache work.
static const std::map<std::string, std::string, std::less<>> RAW_EVENTS{
    {"MESSAGE_DELETE", "on_message_delete"},
    {"GUILD_MEMBER_ADD", "on_member_join"},
    {"GUILD_MEMBER_REMOVE", "on_member_remove"},
};

// Looks in the table first, then handles RESUMED, then the raw events, and last derives a handler
// name from the event. The order matters only in that the last branch takes whatever the others
// left.
net::awaitable<void> Client::dispatch(std::string event, Json data) {
    const auto& table = dispatch_table();
    if (auto row = table.find(event); row != table.end()) {
        co_await (this->*(row->second))(std::move(data));
    } else if (event == "RESUMED") {
        co_await fire("on_resumed", EventArgs{});
    } else if (auto raw = RAW_EVENTS.find(event); raw != RAW_EVENTS.end()) {
        co_await fire(raw->second, one(std::move(data)));
    } else {
        // An event without a row of its own still reaches handlers: TYPING_START fires
        // "on_typing_start" with the raw JSON as its argument.
        co_await fire("on_" + net::lower(event), one(std::move(data)));
    }
}

// Attaches the channel only if it is cached and makes no request for it, so a handler may get a
// message without a channel.
Message Client::build_message(const Json& data) {
    Message m = Message::from_data(data, _http);
    if (const Channel* c = cached_channel(m.channel_id)) m.set_channel(*c);
    return m;
}

net::awaitable<void> Client::on_ready(Json data) {
    // A missing user makes at() throw, which ends the event here. The guild list below is
    // optional.
    User me = User::from_data(data.at("user"), _http);
    std::vector<Guild> guilds;
    if (auto g = data.find("guilds"); g != data.end() && g->is_array())
        for (const auto& item : *g) guilds.push_back(Guild::from_data(item, _http));
    // Everything is parsed before anything is stored, so a bad event changes nothing.
    user_ = std::move(me);
    // A known guild is replaced in its old position and a new one goes to the end. Guilds that the
    // event doesn't list stay cached.
    for (auto& g : guilds) {
        auto pos = std::find_if(guilds_.begin(), guilds_.end(), [&](const auto& e) { return e.first == g.id; });
        if (pos != guilds_.end())
            pos->second = std::move(g);
        else
            guilds_.emplace_back(g.id, std::move(g));
    }
    // Fired after the caches are filled, so handlers can already read the user and the guilds.
    co_await fire("on_ready", EventArgs{});
}

net::awaitable<void> Client::on_message_create(Json data) {
    co_await fire("on_message", one(build_message(data)));
}

// Messages aren't cached here, so the handler gets the message as built from this event and no
// earlier state to compare with.
net::awaitable<void> Client::on_message_update(Json data) {
    co_await fire("on_message_edit", one(build_message(data)));
}

net::awaitable<void> Client::on_guild_create(Json data) {
    // The guild and its channels are parsed before either cache is touched, so a channel that
    // fails to parse leaves both unchanged.
    Guild guild = Guild::from_data(data, _http);
    std::vector<Channel> channels;
    if (auto c = data.find("channels"); c != data.end() && c->is_array())
        for (const auto& item : *c) channels.push_back(Channel::from_data(item, _http));
    auto pos = std::find_if(guilds_.begin(), guilds_.end(), [&](const auto& e) { return e.first == guild.id; });
    if (pos != guilds_.end())
        pos->second = guild;
    else
        guilds_.emplace_back(guild.id, guild);
    for (auto& c : channels) channels_.insert_or_assign(c.id, std::move(c));
    // Fires for a guild that was already cached as well, for example one listed in READY, so a
    // handler can't take it as proof of a new guild.
    co_await fire("on_guild_join", one(std::move(guild)));
}

// Handlers get a Guild if it was cached and the raw JSON if not, so they must check which type the
// argument holds.
net::awaitable<void> Client::on_guild_delete(Json data) {
    std::uint64_t id = id_of(data);
    auto pos = std::find_if(guilds_.begin(), guilds_.end(), [&](const auto& e) { return e.first == id; });
    if (pos == guilds_.end()) {
        co_await fire("on_guild_remove", one(std::move(data)));
        co_return;
    }
    // Moved out before the erase because handlers receive the last cached state of the guild. The
    // cache entry is gone by the time they run.
    Guild removed = std::move(pos->second);
    guilds_.erase(pos);
    co_await fire("on_guild_remove", one(std::move(removed)));
}

net::awaitable<void> Client::on_channel_create(Json data) {
    Channel c = Channel::from_data(data, _http);
    // The cache takes a copy first, then the original moves on to the handlers, who thus find the
    // cache up to date.
    channels_.insert_or_assign(c.id, c);
    co_await fire("on_channel_create", one(std::move(c)));
}

net::awaitable<void> Client::on_channel_update(Json data) {
    Channel c = Channel::from_data(data, _http);
    // An unknown channel is simply added. The old entry is overwritten, and handlers get the new
    // state only.
    channels_.insert_or_assign(c.id, c);
    co_await fire("on_channel_update", one(std::move(c)));
}

// As with guilds, handlers get the cached Channel if there was one and the raw JSON otherwise.
net::awaitable<void> Client::on_channel_delete(Json data) {
    std::uint64_t id = id_of(data);
    auto it = channels_.find(id);
    if (it == channels_.end()) {
        co_await fire("on_channel_delete", one(std::move(data)));
        co_return;
    }
    Channel removed = std::move(it->second);
    channels_.erase(it);
    co_await fire("on_channel_delete", one(std::move(removed)));
}

// Reaction events change no cache. Adding and removing share one event type, and the text passed
// here tells them apart.
net::awaitable<void> Client::on_reaction_add(Json data) {
    co_await fire("on_raw_reaction_add", one(RawReactionActionEvent::from_data(data, "REACTION_ADD")));
}

net::awaitable<void> Client::on_reaction_remove(Json data) {
    co_await fire("on_raw_reaction_remove", one(RawReactionActionEvent::from_data(data, "REACTION_REMOVE")));
}

net::awaitable<void> Client::on_reaction_clear(Json data) {
    co_await fire("on_raw_reaction_clear", one(RawReactionClearEvent::from_data(data)));
}

net::awaitable<void> Client::on_reaction_clear_emoji(Json data) {
    co_await fire("on_raw_reaction_clear_emoji", one(RawReactionClearEmojiEvent::from_data(data)));
}

// Returns only when the connection has ended, so code that must run alongside it needs a task of
// its own.
net::awaitable<void> Client::start(std::string token) {
    // The token must never reach a log line, whichever layer writes it.
    net::log::add_secret(token);
    auto http = std::make_shared<HTTPClient>(token, true, api_url.value_or(""));
    // The callback captures this, so the client must stay alive while the gateway can still
    // deliver events.
    auto dispatch_cb = [this](std::string event, Json data) -> net::awaitable<void> {
        co_await dispatch(std::move(event), std::move(data));
    };
    // The old gateway refers to the old REST client, so it goes first.
    _gateway = std::make_unique<Gateway>(*http, token, intents, dispatch_cb, gateway_options_);
    // The gateway was built on a reference to the HTTPClient object; moving the shared pointer
    // doesn't move that object, so the reference holds. Replacing the old client here is possible
    // because the old gateway is already gone.
    _http = std::move(http);
    closed_ = false;
    net::Contained<void> outcome;
    // Cancellation is captured too, so close() runs however the connection ends. The failure is
    // thrown on only after that.
    outcome = co_await net::contained(_gateway->connect(), net::Cancellation::CAPTURE);
    co_await close();
    outcome.rethrow_if_failed();
}

// Can be called before start(), as both pointers are checked, and again later: a close() that ends
// the connection is followed by the one in start(). The gateway goes first because it refers to
// the REST client.
net::awaitable<void> Client::close() {
    closed_ = true;
    if (_gateway) co_await _gateway->close();
    if (_http) _http->close();
}

// Guards the REST methods below: before the first start() they fail with this error instead of
// using a null pointer. close() doesn't reset the pointer, so afterwards the closed client is
// still returned.
std::shared_ptr<HTTPClient> Client::http() {
    if (!_http) throw std::logic_error("HTTP client not initialized. Call start() first.");
    return _http;
}

net::awaitable<Channel> Client::fetch_channel(Snowflake channel_id) {
    // The local share keeps this REST client alive while the request is suspended, even if start()
    // replaces _http meanwhile. The other REST methods do the same.
    auto h = http();
    Channel c = Channel::from_data(co_await h->get_channel(std::move(channel_id)), h);
    // Reached only if the request and the parsing succeed, so a failure leaves the cached entry
    // alone.
    channels_.insert_or_assign(c.id, c);
    co_return c;
}

net::awaitable<Message> Client::fetch_message(Snowflake channel_id, Snowflake message_id) {
    auto h = http();
    // Unlike build_message, this doesn't attach a cached channel.
    co_return Message::from_data(co_await h->get_message(std::move(channel_id), std::move(message_id)), h);
}

net::awaitable<void> Client::delete_message(Snowflake channel_id, Snowflake message_id) {
    auto h = http();
    co_await h->delete_message(std::move(channel_id), std::move(message_id));
}

net::awaitable<Guild> Client::fetch_guild(Snowflake guild_id) {
    auto h = http();
    Guild g = Guild::from_data(co_await h->get_guild(std::move(guild_id)), h);
    // Same rule as for READY: replace in place or append, so one id never has two entries.
    auto pos = std::find_if(guilds_.begin(), guilds_.end(), [&](const auto& e) { return e.first == g.id; });
    if (pos != guilds_.end())
        pos->second = g;
    else
        guilds_.emplace_back(g.id, g);
    co_return g;
}

net::awaitable<User> Client::fetch_user(Snowflake user_id) {
    auto h = http();
    // The result isn't cached, so each call makes a request.
    co_return User::from_data(co_await h->get_user(std::move(user_id)), h);
}

net::awaitable<UserProfile> Client::fetch_user_profile(Snowflake user_id, std::optional<Snowflake> guild_id) {
    auto h = http();
    co_return UserProfile::from_data(co_await h->get_user_profile(std::move(user_id), std::move(guild_id)), h);
}

net::awaitable<Webhook> Client::fetch_webhook(Snowflake webhook_id) {
    auto h = http();
    co_return Webhook::from_data(co_await h->get_webhook(std::move(webhook_id)), h);
}

net::awaitable<std::vector<Webhook>> Client::fetch_channel_webhooks(Snowflake channel_id) {
    auto h = http();
    Json list = co_await h->get_channel_webhooks(std::move(channel_id));
    std::vector<Webhook> out;
    // One item that fails to parse fails the whole call; no partial list is returned.
    for (const auto& item : list) out.push_back(Webhook::from_data(item, h));
    co_return out;
}

net::awaitable<std::vector<Webhook>> Client::fetch_guild_webhooks(Snowflake guild_id) {
    auto h = http();
    Json list = co_await h->get_guild_webhooks(std::move(guild_id));
    std::vector<Webhook> out;
    for (const auto& item : list) out.push_back(Webhook::from_data(item, h));
    co_return out;
}

net::awaitable<Webhook> Client::create_webhook(Snowflake channel_id, std::string name,
                                               std::optional<std::string> avatar) {
    auto h = http();
    co_return Webhook::from_data(co_await h->create_webhook(std::move(channel_id), std::move(name), std::move(avatar)),
                                 h);
}

net::awaitable<void> Client::add_reaction(Snowflake channel_id, Snowflake message_id, EmojiValue emoji) {
    auto h = http();
    co_await h->add_reaction(std::move(channel_id), std::move(message_id), std::move(emoji));
}

net::awaitable<void> Client::remove_reaction(Snowflake channel_id, Snowflake message_id, EmojiValue emoji,
                                             Snowflake user_id) {
    auto h = http();
    co_await h->delete_reaction(std::move(channel_id), std::move(message_id), std::move(emoji), std::move(user_id));
}

// Clears the reactions of every emoji on the message, while clear_reaction below takes one emoji
// and leaves the others.
net::awaitable<void> Client::clear_reactions(Snowflake channel_id, Snowflake message_id) {
    auto h = http();
    co_await h->delete_all_reactions(std::move(channel_id), std::move(message_id));
}

net::awaitable<void> Client::clear_reaction(Snowflake channel_id, Snowflake message_id, EmojiValue emoji) {
    auto h = http();
    co_await h->delete_all_reactions_for_emoji(std::move(channel_id), std::move(message_id), std::move(emoji));
}

}  // namespace corvane
