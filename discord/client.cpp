/*
 * Turns each API operation into a GET route, awaits it through the owned HTTPClient and parses the
 * JSON reply into model objects. The fetch methods call require_login first, directly or through
 * the method they delegate to, so login has to succeed before them; read and read_sticker work
 * without it. List replies pass through parse_list, which drops elements it cannot read, while
 * single-object replies let parse errors reach the caller.
 */
#include "discord/client.hpp"

#include <algorithm>
#include <optional>
#include <string_view>
#include <utility>

#include "discord/errors.hpp"
#include "discord/loggers.hpp"
#include "discord/models/json_member.hpp"
#include "net/json_bounds.hpp"
#include "net/log.hpp"

namespace discord {

namespace {

Route get(std::string path) { return Route{"GET", std::move(path), {}}; }

Route get(std::string path, std::string param, std::uint64_t value) {
    Route r{"GET", std::move(path), {}};
    r.params.emplace_back(std::move(param), value);
    return r;
}


// The id an element of a list reply carries, as far as it can be read.
std::optional<std::uint64_t> readable_id(const nlohmann::json& item) {
    // Yields nullopt instead of throwing for a non-object, a missing id or one parse_snowflake
    // refuses, so fetch_message_page can scan raw elements without one bad entry ending the scan.
    if (!item.is_object()) return std::nullopt;
    auto it = item.find("id");
    if (it == item.end()) return std::nullopt;
    try {
        return parse_snowflake(*it);
    } catch (const DiscordException&) {
        return std::nullopt;
    }
}

// How a skipped element is named in the log: its id as sent, whatever its form.
std::string shown_id(const nlohmann::json& item) {
    // Must cope with whatever parse_list failed on: item["id"] on a const object needs the key to
    // exist, so its absence is ruled out first.
    if (!item.is_object() || !item.contains("id")) return "(none)";
    const auto& id = item["id"];
    return id.is_string() ? net::excerpt_text(id.get<std::string>()) : net::json_excerpt(id);
}

// A null list is an empty one (the API description allows it). One element that cannot be
// read is logged with its id and left out, so that it does not cost the rest of the list.
template <class T, class Parse>
std::vector<T> parse_list(const nlohmann::json& data, std::string_view kind, Parse parse) {
    // The catch sits inside the loop: of three elements whose second throws, the first and third
    // come back in order. Only DiscordException and nlohmann's exceptions are absorbed; others,
    // such as a failed allocation, end the call.
    std::vector<T> out;
    // An empty 2xx body arrives as null too, since HTTPClient::request turns it into a null JSON
    // value.
    if (data.is_null()) return out;
    if (!data.is_array()) throw DiscordException("Discord sent a list reply that is not an array");
    out.reserve(data.size());
    for (const auto& item : data) {
        try {
            out.push_back(parse(item));
        } catch (const DiscordException& e) {
            loggers::client().warning("Left out {} {} of the list Discord sent, it cannot be read: {}", kind, shown_id(item),
                             e.what());
        } catch (const nlohmann::json::exception& e) {
            loggers::client().warning("Left out {} {} of the list Discord sent, it cannot be read: {}", kind, shown_id(item),
                             e.what());
        }
    }
    return out;
}

Route get_message_route(std::uint64_t channel_id, std::uint64_t message_id) {
    auto r = get("/channels/{channel_id}/messages/{message_id}", "channel_id", channel_id);
    r.params.emplace_back("message_id", message_id);
    return r;
}

}  // namespace

Client::Client(Intents intents, Endpoints endpoints, HttpSettings settings)
    : intents_(intents), http_(std::move(endpoints), std::move(settings)) {}

void Client::require_login() const {
    if (!logged_in_) throw DiscordException("The Discord client is not logged in");
}

// The token goes in first because the request reads it from http_. user_ and logged_in_ are set
// only once the reply has parsed, so a first login that throws leaves require_login refusing the
// fetches.
net::awaitable<void> Client::login(std::string token) {
    http_.set_token(std::move(token));
    nlohmann::json data;
    data = co_await http_.request(get("/users/@me"));
    user_ = User::from_data(data, http_.endpoints());
    logged_in_ = true;
    loggers::client().info("Logged in as {} ({})", user_->name, user_->id);
}

net::awaitable<Guild> Client::fetch_guild(std::uint64_t guild_id) {
    require_login();
    nlohmann::json data;
    data = co_await http_.request(get("/guilds/{guild_id}", "guild_id", guild_id));
    co_return Guild::from_data(data, http_.endpoints());
}

net::awaitable<std::vector<Channel>> Client::fetch_channels(std::uint64_t guild_id) {
    require_login();
    nlohmann::json data;
    data = co_await http_.request(get("/guilds/{guild_id}/channels", "guild_id", guild_id));
    co_return parse_list<Channel>(data, "channel", [](const nlohmann::json& c) { return Channel::from_data(c); });
}

net::awaitable<std::vector<Role>> Client::fetch_roles(std::uint64_t guild_id) {
    require_login();
    nlohmann::json data;
    data = co_await http_.request(get("/guilds/{guild_id}/roles", "guild_id", guild_id));
    co_return parse_list<Role>(data, "role",
                               [guild_id](const nlohmann::json& r) { return Role::from_data(r, guild_id); });
}

net::awaitable<std::vector<Emoji>> Client::fetch_emojis(std::uint64_t guild_id) {
    require_login();
    nlohmann::json data;
    data = co_await http_.request(get("/guilds/{guild_id}/emojis", "guild_id", guild_id));
    // The lambda borrows the endpoints by reference, which holds because parse_list calls it
    // before returning and http_ owns them.
    const auto& endpoints = http_.endpoints();
    co_return parse_list<Emoji>(data, "emoji",
                                [&endpoints](const nlohmann::json& e) { return Emoji::from_data(e, endpoints); });
}

net::awaitable<std::vector<Sticker>> Client::fetch_stickers(std::uint64_t guild_id) {
    require_login();
    nlohmann::json data;
    data = co_await http_.request(get("/guilds/{guild_id}/stickers", "guild_id", guild_id));
    const auto& endpoints = http_.endpoints();
    co_return parse_list<Sticker>(data, "sticker",
                                  [&endpoints](const nlohmann::json& s) { return Sticker::from_data(s, endpoints); });
}

namespace {

// A missing "threads" member gives an empty list, as does a null one through parse_list; a reply
// that is not an object, including the null of an empty body, throws.
std::vector<Channel> parse_threads(const nlohmann::json& data) {
    if (!data.is_object()) throw DiscordException("Discord sent a thread list that is not an object");
    auto it = data.find("threads");
    if (it == data.end()) return {};
    return parse_list<Channel>(*it, "thread", [](const nlohmann::json& c) { return Channel::from_data(c); });
}

}  // namespace

net::awaitable<std::vector<Channel>> Client::fetch_active_threads(std::uint64_t guild_id) {
    require_login();
    nlohmann::json data;
    data = co_await http_.request(get("/guilds/{guild_id}/threads/active", "guild_id", guild_id));
    co_return parse_threads(data);
}

net::awaitable<ThreadPage> Client::fetch_archived_threads(std::uint64_t channel_id, ThreadArchive archive,
                                                          std::optional<std::string> before) {
    require_login();
    const char* path = archive == ThreadArchive::PUBLIC ? "/channels/{channel_id}/threads/archived/public"
                                                        : "/channels/{channel_id}/threads/archived/private";
    net::QueryParams query;
    if (before) query.emplace_back("before", *before);
    nlohmann::json data;
    data = co_await http_.request(get(path, "channel_id", channel_id), query);
    ThreadPage page;
    // Has to run before has_more is read, because parse_threads throws unless data is an object. A
    // reply without has_more counts as the last page.
    page.threads = parse_threads(data);
    page.has_more = member_or(data, "has_more", false);
    co_return page;
}

net::awaitable<std::vector<Channel>> Client::fetch_all_archived_threads(std::uint64_t channel_id,
                                                                        ThreadArchive archive) {
    ArchiveWalk walk;
    std::optional<std::string> before;
    // The first pass has no cursor and so asks for the newest page. walk.take then consumes each
    // page and returns the cursor for the next; an empty one ends the loop.
    do {
        ThreadPage page;
        page = co_await fetch_archived_threads(channel_id, archive, before);
        before = walk.take(std::move(page));
    } while (before);
    co_return std::move(walk.threads());
}

net::awaitable<Channel> Client::fetch_channel(std::uint64_t channel_id) {
    require_login();
    nlohmann::json data;
    data = co_await http_.request(get("/channels/{channel_id}", "channel_id", channel_id));
    co_return Channel::from_data(data);
}

net::awaitable<Message> Client::fetch_message(std::uint64_t channel_id, std::uint64_t message_id) {
    require_login();
    nlohmann::json data;
    data = co_await http_.request(get_message_route(channel_id, message_id));
    co_return Message::from_data(data, http_.endpoints());
}

// Keeps only the parsed messages, so a caller cannot tell an empty page from one whose messages
// were all unreadable; fetch_message_page reports that difference.
net::awaitable<std::vector<Message>> Client::fetch_messages_after(std::uint64_t channel_id, std::uint64_t after,
                                                                  int limit) {
    MessagePage page;
    page = co_await fetch_message_page(channel_id, after, limit);
    co_return std::move(page.messages);
}

net::awaitable<MessagePage> Client::fetch_message_page(std::uint64_t channel_id, std::uint64_t after, int limit) {
    require_login();
    net::QueryParams query;
    query.emplace_back("after", std::to_string(after));
    query.emplace_back("limit", std::to_string(limit));
    nlohmann::json data;
    data = co_await http_.request(get("/channels/{channel_id}/messages", "channel_id", channel_id), query);
    const auto& endpoints = http_.endpoints();
    MessagePage page;
    page.messages = parse_list<Message>(
        data, "message", [&endpoints](const nlohmann::json& m) { return Message::from_data(m, endpoints); });
    // Count and ids come from the raw array, not from the parsed messages. If 100 elements arrive
    // and only the newest, id 900, is unreadable, messages holds 99 while delivered is 100 and
    // newest_id is 900. An id that cannot be read counts as 0 and never raises the maximum.
    if (data.is_array()) {
        page.delivered = data.size();
        for (const auto& item : data) page.newest_id = std::max(page.newest_id, readable_id(item).value_or(0));
    }
    co_return page;
}

MessageStream Client::history(std::uint64_t channel_id, std::uint64_t after, std::optional<std::size_t> limit) {
    return MessageStream(*this, channel_id, after, limit);
}

// Needs no login, as download sends no token. url is taken by value so the coroutine frame owns it
// across suspensions.
net::awaitable<std::string> Client::read(std::string url, std::size_t limit) {
    co_return co_await http_.download(std::move(url), limit);
}

net::awaitable<std::string> Client::read_sticker(Sticker sticker) {
    // Without a URL the call fails before any request; LOTTIE gets its own wording, and every
    // other format without a URL is reported as unsupported.
    if (!sticker.url) {
        const char* why = sticker.format_type == StickerFormat::LOTTIE ? "is a Lottie animation"
                                                                       : "has a format this tool does not support";
        throw DiscordException("Sticker " + sticker.name + " (" + std::to_string(sticker.id) + ") " + why +
                               " and has no image to download");
    }
    co_return co_await http_.download(*sticker.url);
}

// Later requests and downloads then fail with ClientClosed, and so does one that wakes from a
// retry delay.
void Client::close() { http_.close(); }

}  // namespace discord
