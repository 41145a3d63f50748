/*
 * Answers HTTP requests as the Discord API, its CDN and its media host, all from one store. A
 * request is sent on by path prefix; API requests then pass through route matching, injected
 * faults, the token check and the rate limit before a handler runs. Handlers are plain functions
 * that get a Context, return a reply or throw ApiError, which becomes a JSON error in one place.
 * CDN requests skip those steps and fail with plain-text 404s. Since an injected delay can outlast
 * the Service, a shared flag tells the waiting coroutine whether it may go on.
 */
#include "sandbox/discord/service.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <stdexcept>

#include "net/url.hpp"
#include "sandbox/discord/render.hpp"
#include "sandbox/fault_replies.hpp"

namespace sandbox::discord {

namespace {

// An error reply in Discord's shape: {"message", "code"}.
struct ApiError {
    int status;
    // Goes into the JSON body, apart from the HTTP status; 0 is used where there is no specific
    // code.
    int code;
    std::string message;
};

Response reply(int status, const Json& body) { return json_response(status, body.dump()); }

Response error_reply(const ApiError& e) {
    Json body{{"message", e.message}, {"code", e.code}};
    // Form errors carry an `errors` member as well; here it stays an empty object.
    if (e.code == 50035) body["errors"] = Json::object();
    return reply(e.status, body);
}

// Empty segments vanish, so "/cdn//emojis/" gives {"cdn", "emojis"}.
std::vector<std::string> split_path(const std::string& path) {
    std::vector<std::string> out;
    std::size_t i = 0;
    while (i < path.size()) {
        if (path[i] == '/') {
            ++i;
            continue;
        }
        auto next = path.find('/', i);
        if (next == std::string::npos) next = path.size();
        out.push_back(path.substr(i, next - i));
        i = next;
    }
    return out;
}

// Takes ids from the path and from the query alike. The whole text must be one number in range:
// "12a" stops at the "a" and is refused, as are empty text, a minus sign and overflow. The thrown
// error becomes a 400 reply in serve_api; handle_cdn has to catch it itself.
Id parse_path_id(const std::string& text, const char* name) {
    Id id = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), id);
    if (ec != std::errc() || end != text.data() + text.size() || text.empty()) {
        throw ApiError{400, 50035, fmt::format("Invalid Form Body ({}: Value \"{}\" is not snowflake.)", name, text)};
    }
    return id;
}

// When a name is repeated, the first value wins. A parameter present without a value is still
// returned, unlike an absent one.
std::optional<std::string> query_value(const Request& r, std::string_view name) {
    for (const auto& [k, v] : r.query) {
        if (k == name) return v;
    }
    return std::nullopt;
}

using Params = PathParams;

// What a handler gets for one request. It holds references to locals of serve_api, so it must not
// be kept beyond the call.
struct Context {
    Store& store;
    const Request& request;
    const Params& params;
    const UrlSigner& signer;
    Id bot_id;
    bool message_content;

    // The name must be a placeholder of the matched route's template, as params holds no others.
    Id id(const char* name) const { return parse_path_id(params.at(name), name); }

    // An unknown id gives 404 and a guild the bot is not in gives 403, so the returned reference
    // is one the bot may see.
    StoredGuild& guild() const {
        auto* g = store.guild(id("guild_id"));
        if (!g) throw ApiError{404, 10004, "Unknown Guild"};
        if (!g->bot_is_member) throw ApiError{403, 50001, "Missing Access"};
        return *g;
    }
    StoredChannel& channel() const {
        auto* c = store.channel(id("channel_id"));
        if (!c) throw ApiError{404, 10003, "Unknown Channel"};
        // Access to a channel follows from membership of its guild; a channel whose guild is not
        // in the store is refused the same way.
        auto* g = store.guild(c->guild_id);
        if (!g || !g->bot_is_member) throw ApiError{403, 50001, "Missing Access"};
        return *c;
    }
    // A channel whose messages are asked for: refused as Discord refuses a bot that may not
    // read its history.
    StoredChannel& readable_channel() const {
        // Goes through channel() first, so an unknown channel still answers 404 rather than 403.
        auto& c = channel();
        if (!c.bot_reads_history) throw ApiError{403, 50001, "Missing Access"};
        return c;
    }
};

Json list_of(const std::vector<Json>& items) {
    Json out = Json::array();
    for (const auto& i : items) out.push_back(i);
    return out;
}

// The index range [lo, hi) of a history of `n` messages that one page covers, as Discord
// chooses it: after -> the `limit` oldest newer than it; before -> the `limit` newest older
// than it; around -> centred on it; none -> the newest `limit`.
struct Page {
    std::size_t lo = 0, hi = 0;
};

// Works on indexes alone; the two functions turn an id into an index, which lets stored and
// generated histories share the page rules. If several parameters are given, `around` wins over
// `before`, and `before` over `after`.
template <class IndexOfFirstAbove, class IndexOfFirstAtOrAbove>
Page choose_page(const Request& r, std::size_t n, std::size_t limit, IndexOfFirstAbove first_above,
                 IndexOfFirstAtOrAbove first_at_or_above) {
    Page p;
    if (auto around = query_value(r, "around")) {
        auto centre = first_at_or_above(parse_path_id(*around, "around"));
        // With 100 messages, limit 5 and centre 50, the page is [48, 53), the named message
        // included. Near the newest end it is not shifted back: centre 99 gives [97, 100), just
        // three messages.
        std::size_t before = limit / 2;
        p.lo = centre > before ? centre - before : 0;
        p.hi = std::min(n, p.lo + limit);
    } else if (auto before = query_value(r, "before")) {
        // As the end is exclusive, the named message itself is left out. The id need not exist;
        // its place in the order is enough.
        p.hi = first_at_or_above(parse_path_id(*before, "before"));
        p.lo = p.hi > limit ? p.hi - limit : 0;
    } else if (auto after = query_value(r, "after")) {
        // Starts behind the named message. If nothing is newer, lo equals n and the page is empty.
        p.lo = first_above(parse_path_id(*after, "after"));
        p.hi = std::min(n, p.lo + limit);
    } else {
        p.hi = n;
        p.lo = n > limit ? n - limit : 0;
    }
    return p;
}

// Finds the page in ascending index order, then walks it backwards, since the reply lists the
// newest message first.
Response get_messages(const Context& c) {
    auto& ch = c.readable_channel();
    std::size_t limit = 50;
    if (auto text = query_value(c.request, "limit")) {
        int value = 0;
        // Text left over after the number is refused too, so "10x" does not pass as 10.
        auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), value);
        if (ec != std::errc() || end != text->data() + text->size() || value < 1 || value > 100) {
            throw ApiError{400, 50035, "Invalid Form Body (limit: Must be between 1 and 100.)"};
        }
        limit = static_cast<std::size_t>(value);
    }
    Json out = Json::array();
    if (ch.generated) {
        const auto& g = *ch.generated;
        // Rounds the division up to find the first generated id not below `id`. With first_id 1000
        // and step 10, id 1011 gives (11 + 9) / 10 = 2, the message 1020. Ids past the end give
        // count.
        auto at_or_above = [&g](Id id) -> std::size_t {
            if (id <= g.first_id) return 0;
            return std::min<std::size_t>(g.count, (id - g.first_id + g.step - 1) / g.step);
        };
        // For the largest id, adding 1 would wrap to 0 and point at the oldest message instead of
        // past the newest.
        auto above = [&](Id id) { return id == UINT64_MAX ? g.count : at_or_above(id + 1); };
        auto page = choose_page(c.request, g.count, limit, above, at_or_above);
        // The index is unsigned, so the loop counts from hi down and uses i - 1, which also works
        // when lo is 0.
        for (std::size_t i = page.hi; i > page.lo; --i) out.push_back(render_generated(c.store, ch, i - 1, c.message_content));
        return reply(200, out);
    }
    const auto& ms = ch.messages;
    // The binary searches here and below rely on the messages being sorted by ascending id.
    auto at_or_above = [&ms](Id id) -> std::size_t {
        return std::lower_bound(ms.begin(), ms.end(), id, [](const StoredMessage& m, Id v) { return m.id < v; }) -
               ms.begin();
    };
    auto above = [&ms](Id id) -> std::size_t {
        return std::upper_bound(ms.begin(), ms.end(), id, [](Id v, const StoredMessage& m) { return v < m.id; }) -
               ms.begin();
    };
    auto page = choose_page(c.request, ms.size(), limit, above, at_or_above);
    for (std::size_t i = page.hi; i > page.lo; --i) out.push_back(render_message(c.store, ch, ms[i - 1], c.signer, c.message_content));
    return reply(200, out);
}

Response get_message(const Context& c) {
    auto& ch = c.readable_channel();
    Id id = c.id("message_id");
    if (ch.generated) {
        const auto& g = *ch.generated;
        // Reverses the sum in render_generated. With first_id 1000, step 10 and count 5, id 1030
        // is index 3, while 1035 falls between two messages and 1050 lies past the end. The first
        // comparison must come first, because the unsigned subtraction would wrap for smaller ids.
        if (id >= g.first_id && (id - g.first_id) % g.step == 0 && (id - g.first_id) / g.step < g.count) {
            return reply(200, render_generated(c.store, ch, (id - g.first_id) / g.step, c.message_content));
        }
        throw ApiError{404, 10008, "Unknown Message"};
    }
    auto it = std::find_if(ch.messages.begin(), ch.messages.end(), [id](const StoredMessage& m) { return m.id == id; });
    if (it == ch.messages.end()) throw ApiError{404, 10008, "Unknown Message"};
    return reply(200, render_message(c.store, ch, *it, c.signer, c.message_content));
}

Response get_guild_channels(const Context& c) {
    auto& g = c.guild();
    Json out = Json::array();
    // Threads are not listed with the server's channels, as on Discord.
    for (Id id : c.store.channel_order) {
        // channel_order sets the order of the reply and channels holds the records; at() throws if
        // a listed id has no record, so the two must be kept in step.
        const auto& ch = c.store.channels.at(id);
        if (ch.guild_id == g.id && !ch.is_thread()) out.push_back(render_channel(ch));
    }
    return reply(200, out);
}

Response get_active_threads(const Context& c) {
    auto& g = c.guild();
    Json threads = Json::array();
    for (Id id : c.store.channel_order) {
        const auto& ch = c.store.channels.at(id);
        // Only unarchived threads of this guild are given; archived ones come from
        // archived_threads, channel by channel.
        if (ch.guild_id == g.id && ch.is_listed() && !ch.archived) threads.push_back(render_channel(ch));
    }
    return reply(200, Json{{"threads", std::move(threads)}, {"members", Json::array()}});
}

// A channel's archived threads of one kind, newest archived first, a page at a time: those
// archived before `before`, at most `limit` (50 unless given), and whether more are left.
Response archived_threads(const Context& c, bool private_ones) {
    auto& ch = c.readable_channel();
    // The guild pointer needs no null check, because readable_channel has already refused channels
    // without a known guild.
    if (private_ones && !c.store.guild(ch.guild_id)->bot_reads_private_threads)
        throw ApiError{403, 50013, "Missing Permissions"};
    std::size_t limit = 50;
    if (auto text = query_value(c.request, "limit")) {
        int value = 0;
        auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), value);
        // The lowest limit accepted here is 2, while get_messages takes 1.
        if (ec != std::errc() || end != text->data() + text->size() || value < 2 || value > 100)
            throw ApiError{400, 50035, "Invalid Form Body (limit: Must be between 2 and 100.)"};
        limit = static_cast<std::size_t>(value);
    }
    const auto before = query_value(c.request, "before");
    std::vector<const StoredChannel*> found;
    for (const auto& [id, t] : c.store.channels) {
        // Type 12 marks the private threads; other listed threads count as public.
        if (!t.is_listed() || !t.archived || t.parent_id != ch.id || (t.type == 12) != private_ones) continue;
        // Every time here is written in the one layout archive_time_of uses, so text order is
        // time order.
        if (before && !(archive_time_of(t) < *before)) continue;
        found.push_back(&t);
    }
    // Layout and width of the times are fixed, so comparing text gives newest first. Threads with
    // equal times keep the order in which the store was walked.
    std::stable_sort(found.begin(), found.end(), [](const StoredChannel* a, const StoredChannel* b) {
        return archive_time_of(*a) > archive_time_of(*b);
    });
    Json threads = Json::array();
    for (std::size_t i = 0; i < found.size() && i < limit; ++i) threads.push_back(render_channel(*found[i]));
    // `found` holds all matches, not just this page: 51 matches with a limit of 50 send 50 threads
    // and has_more true.
    return reply(200, Json{{"threads", std::move(threads)}, {"members", Json::array()}, {"has_more", found.size() > limit}});
}

}  // namespace

struct ApiRoute {
    const char* method;
    // Written without the /api/v10 prefix. Names in braces become the keys of the path parameters.
    const char* path_template;
    const char* bucket;  // routes sharing a hash share one bucket, as Discord does for some
    // May throw ApiError to refuse the request; serve_api turns it into a reply.
    std::function<Response(const Context&)> handle;
};

namespace {

// Built on the first call and never changed, so handle_api can hold a pointer to a route across
// its sleep.
const std::vector<ApiRoute>& api_routes() {
    static const std::vector<ApiRoute> routes = {
        {"GET", "/users/@me", "a1f3c2d0e9b84c7a",
         [](const Context& c) { return reply(200, render_user(c.store, c.bot_id)); }},
        {"GET", "/guilds/{guild_id}", "0d5e6b7c8a9f1e2d", [](const Context& c) { return reply(200, render_guild(c.guild())); }},
        {"GET", "/guilds/{guild_id}/channels", "7b3e9c1d5f2a8e40", get_guild_channels},
        {"GET", "/guilds/{guild_id}/roles", "7b3e9c1d5f2a8e40",
         [](const Context& c) { return reply(200, list_of(c.guild().roles)); }},
        {"GET", "/guilds/{guild_id}/emojis", "c4d2e8f61a3b5d79",
         [](const Context& c) { return reply(200, list_of(c.guild().emojis)); }},
        {"GET", "/guilds/{guild_id}/stickers", "c4d2e8f61a3b5d79",
         [](const Context& c) { return reply(200, list_of(c.guild().stickers)); }},
        {"GET", "/guilds/{guild_id}/threads/active", "2a6c8e0f4b1d3e57", get_active_threads},
        {"GET", "/channels/{channel_id}/threads/archived/public", "6d0f2b4e8c1a3e79",
         [](const Context& c) { return archived_threads(c, false); }},
        {"GET", "/channels/{channel_id}/threads/archived/private", "6d0f2b4e8c1a3e79",
         [](const Context& c) { return archived_threads(c, true); }},
        {"GET", "/channels/{channel_id}", "5e8a1c3f7d9b2e64",
         [](const Context& c) { return reply(200, render_channel(c.channel())); }},
        {"GET", "/channels/{channel_id}/messages", "9f2b4d6e8a0c1e35", get_messages},
        {"GET", "/channels/{channel_id}/messages/{message_id}", "3c5e7a9b1d2f4e68", get_message},
    };
    return routes;
}

// Just the leading bytes follow the image format; the rest is text. Putting the key in makes
// different images differ in content, so a mix-up can be noticed.
std::string image_bytes(const std::string& ext, const std::string& key) {
    if (ext == "gif") return "GIF89a stand-in image " + key;
    return std::string("\x89PNG\r\n\x1a\n", 8) + "stand-in image " + key;
}

// Extensions other than gif get PNG bytes and the PNG type, webp included.
Response image(const std::string& ext, const std::string& key) {
    return Response{200, {{"Content-Type", ext == "gif" ? "image/gif" : "image/png"}}, image_bytes(ext, key)};
}

Response cdn_not_found() { return Response{404, {{"Content-Type", "text/plain"}}, "404: Not Found"}; }

// "123.png" -> {"123", "png"}.
std::pair<std::string, std::string> split_ext(const std::string& name) {
    // Splits at the last dot, so "a.b.png" gives {"a.b", "png"}. Without a dot the extension is
    // empty.
    auto dot = name.rfind('.');
    if (dot == std::string::npos) return {name, ""};
    return {name.substr(0, dot), name.substr(dot + 1)};
}

// Entries without a text id are skipped. The result points into `items` and is null when nothing
// matches.
const Json* find_item(const std::vector<Json>& items, const std::string& id) {
    for (const auto& i : items) {
        if (i.contains("id") && i["id"].is_string() && i["id"].get<std::string>() == id) return &i;
    }
    return nullptr;
}

// Searches forwarded snapshots as well, since render_message signs their files under this
// channel's id. The result points into the channel's messages and holds only while they are
// unchanged.
const StoredAttachment* find_attachment(const StoredChannel& ch, Id id) {
    for (const auto& m : ch.messages) {
        for (const auto& a : m.attachments) {
            if (a.id == id) return &a;
        }
        for (const auto& s : m.snapshots) {
            for (const auto& a : s.attachments) {
                if (a.id == id) return &a;
            }
        }
    }
    return nullptr;
}

}  // namespace

// limits_ copies from the member because the parameter has been moved from; options_ must
// therefore be initialised before it.
Service::Service(Store store, Options options) : store_(std::move(store)), options_(std::move(options)), limits_(options_) {}

// Clears the flag before stopping, so a request still sleeping in handle_api finds it false on
// waking and drops its connection without touching the destroyed Service.
Service::~Service() {
    *alive_ = false;
    stop();
}

// Translates a fault description into a call on faults_. The route "GET /users/@me" splits at the
// space into method and template, while "*" leaves both unset. Text without a space is taken as a
// method alone.
void Service::inject(const Fault& fault) {
    FaultTarget target(fault.times);
    if (fault.route != "*") {
        auto space = fault.route.find(' ');
        target.method = fault.route.substr(0, space);
        target.route = space == std::string::npos ? std::string() : fault.route.substr(space + 1);
    }
    // The html, retry_after and global settings matter only for status 429.
    if (fault.status != 429) {
        faults_.fail(std::move(target), fault.status);
    } else if (fault.html) {
        faults_.banned(std::move(target));
    } else {
        faults_.rate_limit(std::move(target), fault.retry_after, fault.global);
    }
}

// Throws when the file cannot be opened, and malformed JSON makes the parse throw, so no
// half-loaded Service is returned.
std::unique_ptr<Service> Service::from_seed_file(const std::string& path, Options options) {
    std::ifstream in(path);
    if (!in) throw std::runtime_error("Cannot read seed file " + path);
    std::stringstream text;
    text << in.rdbuf();
    return std::make_unique<Service>(Store::from_seed(Json::parse(text.str())), options);
}

void Service::start() {
    if (server_) return;
    // The handler captures `this`, so the server must not outlive the Service; the destructor
    // stops it.
    server_ = std::make_unique<HttpServer>([this](Request r) { return handle(std::move(r)); }, options_.server);
    server_->start();
}

// Does nothing if no server is running. Dropping the server object lets start() create a new one
// later.
void Service::stop() {
    if (!server_) return;
    server_->stop();
    server_.reset();
}

// Empty while no server is running, so ask after start().
std::string Service::base_url() const { return server_ ? server_->base_url() : std::string{}; }

// Sets the variables for the whole process, and the final 1 replaces values already there. Code
// that has read them earlier is not affected.
void Service::export_env() const {
    ::setenv("DISCORD_API_URL", api_url().c_str(), 1);
    ::setenv("DISCORD_CDN_URL", cdn_url().c_str(), 1);
    ::setenv("DISCORD_MEDIA_URL", media_url().c_str(), 1);
}

net::awaitable<Response> Service::handle(Request request) {
    // Filled in before the request is moved into handle_api, which leaves it unusable here.
    LoggedRequest log{request.method, request.target, {}, request.headers.get("Authorization").value_or("")};
    Response response;
    const std::string api_prefix = "/api/v10/";
    if (request.path.rfind(api_prefix, 0) == 0) {
        response = co_await handle_api(std::move(request), log);
    } else if (request.path.rfind("/cdn/", 0) == 0) {
        response = handle_cdn(request, false);
    } else if (request.path.rfind("/media/", 0) == 0) {
        response = handle_cdn(request, true);
    } else {
        response = cdn_not_found();
    }
    // Appended once the reply is ready, so the log is in order of completion, and a delayed
    // request can come after later ones. A dropped connection leaves by exception and is not
    // logged.
    requests_.push_back(std::move(log));
    co_return response;
}

net::awaitable<Response> Service::handle_api(Request request, LoggedRequest& log) {
    // Keeps the slash that the templates start with: "/api/v10/users/@me" becomes "/users/@me".
    // The view points into `request`, which lives in this coroutine.
    const auto path = std::string_view(request.path).substr(std::string_view("/api/v10").size());
    const ApiRoute* route = nullptr;
    PathParams params;
    bool path_known = false;
    for (const auto& r : api_routes()) {
        auto found = match_path_template(r.path_template, path);
        if (!found) continue;
        // Remembers a match on the path with another method, which is answered 405 rather than
        // 404. The search goes on, as a later route may fit both.
        path_known = true;
        if (request.method == r.method) {
            route = &r;
            params = std::move(*found);
            break;
        }
    }
    if (!route) {
        if (path_known) co_return error_reply({405, 0, "405: Method Not Allowed"});
        co_return error_reply({404, 0, "404: Not Found"});
    }
    // Logs the template, not the actual path, so requests to different channels can be grouped. It
    // stays empty when no route matched.
    log.route = std::string(route->method) + " " + route->path_template;
    // Faults come before the token check and the rate limit, so an injected failure needs no valid
    // token and uses up no bucket.
    const FaultAction fault = faults_.take(route->method, route->path_template);
    if (fault.delay.count() > 0) {
        // The local copy keeps the flag itself alive during the sleep, when the Service and its
        // members may be destroyed. It has to be tested before any member is used again.
        const std::shared_ptr<bool> alive = alive_;
        co_await net::sleep(fault.delay);
        if (!*alive) throw DropConnection();
    }
    switch (fault.kind) {
    case FaultAction::Kind::DROP:
        throw DropConnection();
    case FaultAction::Kind::STATUS:
        co_return json_response(fault.status, Json{{"message", fmt::format("{}: Server Error", fault.status)}, {"code", 0}}.dump());
    case FaultAction::Kind::RATE_LIMIT:
        co_return fault.html ? banned_reply() : rate_limited_reply(fault.retry_after, fault.global);
    case FaultAction::Kind::NONE:
        break;
    }
    co_return serve_api(request, *route, params);
}

// Checks the token first, then the bucket, then runs the handler. A request with a bad token thus
// uses up nothing, while one that ends in an ApiError has been counted.
Response Service::serve_api(const Request& request, const ApiRoute& route, const PathParams& params) {
    Id bot_id = 0;
    auto auth = request.headers.get("Authorization").value_or("");
    const std::string scheme = "Bot ";
    if (auth.rfind(scheme, 0) == 0) {
        auto it = store_.tokens.find(auth.substr(scheme.size()));
        if (it != store_.tokens.end()) bot_id = it->second;
    }
    // Zero stands for no known token, so a token must not be mapped to id 0.
    if (bot_id == 0) return error_reply({401, 0, "401: Unauthorized"});

    std::string major;
    // The guild or channel id selects the window within a bucket. Routes with neither, such as
    // /users/@me, use an empty major id and share one window per bucket.
    for (const char* name : {"guild_id", "channel_id"}) {
        if (auto it = params.find(name); it != params.end()) major = it->second;
    }
    net::Headers limit_headers;
    // The refusal already carries its own headers, so it skips the merge at the end.
    if (auto limited = limits_.admit(route.bucket, major, limit_headers)) return *limited;

    UrlSigner signer{cdn_url(), options_.attachment_ttl_seconds};
    Response response;
    try {
        response = route.handle(Context{store_, request, params, signer, bot_id, options_.message_content});
    } catch (const ApiError& e) {
        response = error_reply(e);
    }
    // Error replies get the headers too. With limiting turned off there are none to add.
    for (const auto& [name, value] : limit_headers) response.headers.set(name, value);
    return response;
}

// Serves the CDN and, with `media` set, the media host. The first segment picks the kind of file,
// and each kind also requires an exact number of segments.
Response Service::handle_cdn(const Request& request, bool media) {
    auto segments = split_path(request.path);
    // There is at least one segment to erase, because handle() passes on only paths that start
    // with /cdn/ or /media/.
    segments.erase(segments.begin());  // "cdn" or "media"
    if (segments.empty()) return cdn_not_found();
    const auto& kind = segments[0];
    if (media) {
        // The media host serves GIF stickers, which the CDN does not.
        if (kind != "stickers" || segments.size() != 2) return cdn_not_found();
        auto [id, ext] = split_ext(segments[1]);
        if (store_.sticker_format(id) == 4 && ext == "gif") return image("gif", "sticker " + id);
        return cdn_not_found();
    }
    if (kind == "emojis" && segments.size() == 2) {
        auto [id, ext] = split_ext(segments[1]);
        // The path does not name a guild, so the emoji is looked for in all of them.
        for (const auto& [gid, g] : store_.guilds) {
            if (find_item(g.emojis, id) && (ext == "png" || ext == "gif" || ext == "webp")) return image(ext, "emoji " + id);
        }
        return cdn_not_found();
    }
    if (kind == "stickers" && segments.size() == 2) {
        auto [id, ext] = split_ext(segments[1]);
        // Formats 1 and 2 are served here as png; format 4 comes only from the media host as gif.
        const auto format = store_.sticker_format(id);
        if ((format == 1 || format == 2) && ext == "png") return image("png", "sticker " + id);
        return cdn_not_found();
    }
    if ((kind == "icons" || kind == "banners") && segments.size() == 3) {
        auto [hash, ext] = split_ext(segments[2]);
        Id gid = 0;
        // A malformed id has to be caught here, as nothing further up turns ApiError into a CDN
        // reply.
        try {
            gid = parse_path_id(segments[1], "guild_id");
        } catch (const ApiError&) {
            return cdn_not_found();
        }
        auto* g = store_.guild(gid);
        // An unknown guild is treated like one without an image. The hash must equal the current
        // one, so a link to a replaced icon gives 404.
        const auto& wanted = kind == "icons" ? (g ? g->icon : std::nullopt) : (g ? g->banner : std::nullopt);
        if (!wanted || *wanted != hash) return cdn_not_found();
        return image(ext, kind + " " + hash);
    }
    if (kind == "avatars" && segments.size() == 3) {
        auto [hash, ext] = split_ext(segments[2]);
        for (const auto& [uid, u] : store_.users) {
            // The check for text comes before the read, because the avatar may be missing or null.
            if (std::to_string(uid) == segments[1] && u.value("avatar", Json()).is_string() &&
                u["avatar"].get<std::string>() == hash) {
                return image(ext, "avatar " + hash);
            }
        }
        return cdn_not_found();
    }
    if (kind == "embed" && segments.size() == 3 && segments[1] == "avatars") {
        auto [index, ext] = split_ext(segments[2]);
        // Accepts exactly one digit from 0 to 5, so "06.png" and "6.png" give 404.
        if (index.size() == 1 && index[0] >= '0' && index[0] <= '5' && ext == "png") return image("png", "default " + index);
        return cdn_not_found();
    }
    if (kind == "attachments" && segments.size() == 4) {
        UrlSigner signer{cdn_url(), options_.attachment_ttl_seconds};
        // The signature was made without the /cdn prefix, so it is cut off:
        // "/cdn/attachments/7/9/a.png" is checked as "/attachments/7/9/a.png".
        auto path = request.path.substr(std::string("/cdn").size());
        if (!signer.valid(path, query_value(request, "ex").value_or(""), query_value(request, "hm").value_or(""))) {
            return Response{404, {{"Content-Type", "text/plain"}}, "This content is no longer available."};
        }
        try {
            auto* ch = store_.channel(parse_path_id(segments[1], "channel_id"));
            // The file name is not compared here; it is part of the signed path checked above. A
            // link can still be valid while its channel or message is gone, which gives the
            // ordinary 404.
            const auto* a = ch ? find_attachment(*ch, parse_path_id(segments[2], "attachment_id")) : nullptr;
            if (a) return Response{200, {{"Content-Type", a->content_type}}, a->data};
        } catch (const ApiError&) {
        }
        return cdn_not_found();
    }
    return cdn_not_found();
}

}  // namespace sandbox::discord
