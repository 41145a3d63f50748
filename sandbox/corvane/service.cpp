/*
 * Answers HTTP requests for an in-memory community and feeds its changes to a WebSocket gateway.
 * The constructor registers the routes, links the store's events to the gateway hub and gives the
 * server a callback into handle; start then opens the server. handle logs the request, applies an
 * injected fault if there is one, and passes API calls to Impl::route, which checks authorization
 * and rate limits before it runs the handler. Routes and accessors work on the one Store in Impl,
 * so a test sees a change as soon as the handler has made it.
 */
#include "sandbox/corvane/service.hpp"

#include <fmt/format.h>

#include <cmath>

#include "net/async.hpp"
#include "net/log.hpp"
#include "sandbox/corvane/call.hpp"
#include "sandbox/corvane/routes.hpp"
#include "sandbox/fault_replies.hpp"
#include "sandbox/http_server.hpp"
#include "sandbox/loggers.hpp"

namespace sandbox::corvane {

namespace {

Response error_reply(int status, const std::string& code, const std::string& message) {
    return reply(status, Json{{"code", code}, {"message", message}});
}

}  // namespace

// Member order matters. limits is built from options, which must therefore be declared earlier,
// and destruction runs from the bottom up, so the server goes before the hub whose handler it was
// given, and the hub before the store.
struct Service::Impl {
    Options options;
    Store store;
    Router router;
    RateLimits limits;
    Faults faults;
    RequestLog log;
    std::unique_ptr<GatewayHub> gateway;
    std::unique_ptr<HttpServer> server;
    // Cleared when the Service goes; a reply still sleeping on a slow-reply fault then finds
    // it gone instead of touching freed state.
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);

    // opts is moved from by the first initializer, so the limits read the options member instead.
    Impl(Seed seed, Options opts)
        : options(std::move(opts)), store(seed), limits(options.rate_limit_budget, options.rate_limit_window) {
        limits.set_global_budget(options.global_rate_limit_budget, options.global_rate_limit_window);
    }

    [[nodiscard]] std::string gateway_url() const { return server->ws_base_url() + "/gateway"; }
    Response route(Request& req, const RouteMatch& match);
    Response attachment(const Request& req);
    Response image_host(const Request& req) const;
};

namespace {

net::awaitable<Response> handle(Service::Impl* impl, Request req);

}  // namespace

Service::Service(Seed seed, Options options) : impl_(std::make_unique<Impl>(std::move(seed), std::move(options))) {
    Impl* impl = impl_.get();
    // The address is worked out on each call and not here: the server it comes from is made
    // further down, and calling this before then would dereference a null pointer.
    auto gateway_url = [impl] { return impl->gateway_url(); };
    add_user_routes(impl->router, gateway_url);
    add_guild_routes(impl->router);
    add_channel_routes(impl->router);
    add_message_routes(impl->router);
    add_member_routes(impl->router);
    add_role_routes(impl->router);
    add_emoji_routes(impl->router);
    add_webhook_routes(impl->router);
    add_reaction_routes(impl->router);
    impl->gateway = std::make_unique<GatewayHub>(impl->store, impl->options, gateway_url);
    GatewayHub* hub = impl->gateway.get();
    // Carries store events to the gateway. The last argument is not passed on, so the hub has the
    // event name and the data to go by.
    impl->store.on_event = [hub](const std::string& event, const Json& data, const std::string&) {
        hub->dispatch(event, data);
    };
    impl->server = std::make_unique<HttpServer>([impl](Request r) { return handle(impl, std::move(r)); },
                                                impl->options.server);
    impl->server->on_websocket("/gateway", hub->handler());
}

Service::~Service() {
    // The flag is cleared while impl_ still exists, so a handle coroutine asleep in a delay sees
    // it on waking. The hook is dropped before the server stops, so a store event during shutdown
    // does not reach the hub.
    if (impl_) {
        *impl_->alive = false;
        impl_->store.on_event = nullptr;
        impl_->server->stop();
    }
}

void Service::start() { impl_->server->start(); }
void Service::stop() { impl_->server->stop(); }

std::uint16_t Service::port() const { return impl_->server->port(); }
std::string Service::base_url() const { return impl_->server->base_url(); }
std::string Service::api_url() const { return impl_->server->base_url() + impl_->options.api_prefix; }
std::string Service::gateway_url() const { return impl_->gateway_url(); }
const std::string& Service::bot_token() const { return impl_->store.bot_token; }
std::string Service::bot_user_id() const { return impl_->store.bot_user["id"].get<std::string>(); }

// Empty when there are no guilds. If the first guild is removed, the next one takes its place.
std::string Service::guild_id() const {
    return impl_->store.guilds.empty() ? std::string() : impl_->store.guilds.front()->id();
}

std::optional<Json> Service::guild(const std::string& id) const {
    auto* g = impl_->store.find_guild(id);
    if (!g) return std::nullopt;
    return impl_->store.guild_json(*g);
}

Json Service::channels(const std::string& guild_id) const {
    Json out = Json::array();
    for (auto* c : impl_->store.channels_of(guild_id)) out.push_back(c->object);
    return out;
}

std::optional<Json> Service::channel(const std::string& id) const {
    auto* c = impl_->store.find_channel(id);
    if (!c) return std::nullopt;
    return c->object;
}

std::optional<Json> Service::channel_named(const std::string& guild_id, const std::string& name) const {
    for (auto* c : impl_->store.channels_of(guild_id))
        if (c->object["name"] == name) return c->object;
    return std::nullopt;
}

namespace {
// Copies one list out of a guild. An unknown id gives an empty array, the same as a guild whose
// list is empty; guild() tells the two apart.
template <class F>
Json guild_list(Store& s, const std::string& id, F pick) {
    auto* g = s.find_guild(id);
    return g ? Json(pick(*g)) : Json::array();
}
}  // namespace

Json Service::roles(const std::string& id) const {
    return guild_list(impl_->store, id, [](GuildRecord& g) { return g.roles; });
}
Json Service::emojis(const std::string& id) const {
    return guild_list(impl_->store, id, [](GuildRecord& g) { return g.emojis; });
}
Json Service::stickers(const std::string& id) const {
    return guild_list(impl_->store, id, [](GuildRecord& g) { return g.stickers; });
}
Json Service::members(const std::string& id) const {
    return guild_list(impl_->store, id, [](GuildRecord& g) { return g.members; });
}

Json Service::messages(const std::string& channel_id) const {
    auto* c = impl_->store.find_channel(channel_id);
    return c ? Json(c->messages) : Json::array();
}

Json Service::webhooks(const std::string& channel_id) const {
    Json out = Json::array();
    for (const auto& w : impl_->store.webhooks)
        if (w["channel_id"] == channel_id) out.push_back(w);
    return out;
}

std::optional<std::string> Service::attachment_bytes(const std::string& id) const {
    auto it = impl_->store.attachments.find(id);
    if (it == impl_->store.attachments.end()) return std::nullopt;
    return it->second;
}

std::optional<StoredImage> Service::image(const std::string& hash) const {
    auto it = impl_->store.images.find(hash);
    if (it == impl_->store.images.end()) return std::nullopt;
    return it->second;
}

Store& Service::store() { return impl_->store; }
Faults& Service::faults() { return impl_->faults; }
RequestLog& Service::requests() { return impl_->log; }
RateLimits& Service::rate_limits() { return impl_->limits; }
GatewayHub& Service::gateway() { return *impl_->gateway; }

Response Service::Impl::attachment(const Request& req) {
    // /attachments/{channel_id}/{attachment_id}/{filename}: served like a content host, no auth.
    const auto rest = req.path.substr(std::string("/attachments/").size());
    // Picks out the middle segment: in "12/34/cat.png" a is 2, b is 5 and the id looked up is
    // "34". Without a second slash b is npos and the reply is 404. The channel id and filename
    // play no part in the lookup.
    const auto a = rest.find('/');
    const auto b = a == std::string::npos ? std::string::npos : rest.find('/', a + 1);
    if (req.method == "GET" && b != std::string::npos) {
        auto it = store.attachments.find(rest.substr(a + 1, b - a - 1));
        if (it != store.attachments.end()) {
            Response r;
            r.status = 200;
            r.headers.set("Content-Type", "application/octet-stream");
            r.body = it->second;
            return r;
        }
    }
    return error_reply(404, "NOT_FOUND", "404: Not Found");
}

Response Service::Impl::image_host(const Request& req) const {
    // /cdn/.../{hash}.{ext}: an image the community stored (icon, banner, emoji, avatar), by
    // its hash. /static/...: the service's own assets, which the stand-in answers with one
    // placeholder picture.
    if (req.method == "GET") {
        // The last path segment alone counts: "/cdn/icons/12/a_0f.png" gives the name "a_0f.png"
        // and the key "a_0f". The content type comes from the stored image, not from the
        // extension.
        const auto name = req.path.substr(req.path.rfind('/') + 1);
        if (req.path.starts_with("/static/") && !name.empty()) {
            // The length 8 covers the PNG signature. The text after it is filler, so the body
            // passes a signature check but does not decode as a picture.
            return Response{200, {{"Content-Type", "image/png"}}, std::string("\x89PNG\r\n\x1a\n", 8) + "static asset"};
        }
        auto it = store.images.find(name.substr(0, name.find('.')));
        if (it != store.images.end()) return Response{200, {{"Content-Type", it->second.mime}}, it->second.bytes};
    }
    return error_reply(404, "NOT_FOUND", "404: Not Found");
}

namespace {

// req is taken by value so that the coroutine owns it across the sleep below.
net::awaitable<Response> handle(Service::Impl* impl, Request req) {
    LoggedRequest entry{req.method, req.path, {}, req.query, req.headers, req.body};
    const std::string& prefix = impl->options.api_prefix;
    // The slash test keeps "/v10/x" out when the prefix is "/v1", and the size test makes the
    // index valid. The slash stays on the part given to the router, so "/v1/webhooks/5" is matched
    // as "/webhooks/5".
    const bool in_api = req.path.size() > prefix.size() && req.path.starts_with(prefix) && req.path[prefix.size()] == '/';
    RouteMatch match;
    if (in_api) match = impl->router.match(req.method, std::string_view(req.path).substr(prefix.size()));
    if (match.route) entry.route = match.route->path;
    // Logged before a fault can act, so a dropped or delayed request shows up too. entry.route
    // holds the pattern, such as "/webhooks/{webhook_id}", not the actual path.
    impl->log.add(std::move(entry));
    const std::string route_name = match.route ? match.route->path : std::string();

    // Faults come first so that a test can break any request, even one that would fail anyway.
    const FaultAction fault = impl->faults.take(req.method, route_name);
    if (fault.delay.count() > 0) {
        // This copy of the pointer keeps the flag readable after impl is freed. Once the sleep
        // ends, nothing of impl may be touched until the flag has been checked.
        const std::shared_ptr<bool> alive = impl->alive;
        co_await net::sleep(fault.delay);
        if (!*alive) throw DropConnection();
    }
    // A fault that acts here ends the request before a handler runs, so no rate budget is spent
    // and the store is unchanged.
    if (!fault.after_serving) {
        switch (fault.kind) {
        case FaultAction::Kind::DROP:
            throw DropConnection();
        case FaultAction::Kind::STATUS:
            co_return error_reply(fault.status, "INJECTED_FAILURE", "Injected failure");
        case FaultAction::Kind::RATE_LIMIT:
            if (fault.html) co_return banned_reply();
            co_return rate_limited_reply(fault.retry_after, fault.global);
        case FaultAction::Kind::NONE:
            break;
        }
    }
    if (!in_api && req.path.starts_with("/attachments/")) co_return impl->attachment(req);
    if (!in_api && (req.path.starts_with("/cdn/") || req.path.starts_with("/static/"))) co_return impl->image_host(req);
    Response served = impl->route(req, match);
    // The work is done (a post stored); only its answer is lost, as behind a failing proxy.
    if (fault.after_serving && fault.kind == FaultAction::Kind::DROP) throw DropConnection();
    // Replaces the finished answer along with its headers, while the changes made by the handler
    // stay.
    if (fault.after_serving && fault.kind == FaultAction::Kind::STATUS)
        co_return error_reply(fault.status, "INJECTED_FAILURE", "Injected failure after serving");
    co_return served;
}

}  // namespace

// An unknown path or method and a failed authorization return before limits.take, so they use no
// budget and carry no X-RateLimit headers. A request over the limit does not reach the handler.
Response Service::Impl::route(Request& req, const RouteMatch& match) {
    if (!match.route) {
        if (match.path_known) return error_reply(405, "METHOD_NOT_ALLOWED", "405: Method Not Allowed");
        return error_reply(404, "NOT_FOUND", "404: Not Found");
    }
    const Route& route = *match.route;
    if (route.needs_auth && req.headers.get("Authorization") != "Bot " + store.bot_token)
        return error_reply(401, "UNAUTHORIZED", "401: Unauthorized");

    const RateDecision rate =
        limits.take(route.method + " " + route.path, bucket_key(route, match.params), net::Clock::now());
    Response out;
    if (!rate.allowed) {
        out = rate_limited_reply(rate.reset_after, rate.global);
    } else {
        Call call{req, match.params, store, options, server->base_url()};
        // The order of the catches matters: Json::exception derives from std::exception, so behind
        // the general catch a badly typed body would give 500 instead of 400.
        try {
            out = route.handler(call);
        } catch (const ApiError& e) {
            out = reply(e.status(), e.body());
        } catch (const Json::exception& e) {
            // A body member of an unexpected type that a handler read without checking.
            out = error_reply(400, "INVALID_FORM_BODY", "Invalid Form Body");
        } catch (const std::exception& e) {
            loggers::corvane().error("{} {} failed: {}", route.method, route.path, e.what());
            out = error_reply(500, "INTERNAL_ERROR", "500: Internal Server Error");
        }
    }
    // Reached from the rate-limit refusal, the finished handler and each catch alike, so those
    // replies all carry the headers. A reset_after of 1.5 is sent as "1.500".
    out.headers.set("X-RateLimit-Limit", std::to_string(rate.limit));
    out.headers.set("X-RateLimit-Remaining", std::to_string(rate.remaining));
    out.headers.set("X-RateLimit-Reset-After", fmt::format("{:.3f}", rate.reset_after));
    out.headers.set("X-RateLimit-Bucket", rate.bucket_id);
    loggers::corvane().debug("{} {} -> {}", route.method, route.path, out.status);
    return out;
}

}  // namespace sandbox::corvane
