#include "discord/http.hpp"

#include <fmt/format.h>

#include <utility>

#include "discord/errors.hpp"
#include "net/log.hpp"

namespace discord {

namespace {

const net::log::Logger& logger() { return net::log::get("discord.http"); }

bool is_retryable_server_error(int status) { return status == 500 || status == 502 || status == 503 || status == 504; }

// Discord's back-off for 5xx and dropped connections: 1 s, 3 s, 5 s, ...
net::Duration backoff(int attempt) { return net::Duration(1.0 + 2.0 * (attempt - 1)); }

std::optional<nlohmann::json> parse_json(const std::string& body) {
    auto parsed = nlohmann::json::parse(body, nullptr, false);
    if (parsed.is_discarded()) return std::nullopt;
    return parsed;
}

}  // namespace

HTTPClient::HTTPClient(Endpoints endpoints, HttpSettings settings)
    : endpoints_(std::move(endpoints)),
      settings_(std::move(settings)),
      pool_(net::Headers{{"User-Agent", settings_.user_agent}}, settings_.http) {}

HTTPClient::~HTTPClient() = default;

void HTTPClient::set_token(std::string token) {
    net::log::add_secret(token);
    // A token Discord refused stays refused: sending it again only counts against the
    // invalid-request limit that gets an address banned.
    if (token != token_) token_rejected_ = false;
    token_ = std::move(token);
}

void HTTPClient::close() {
    closed_ = true;
    pool_.close();
}

void HTTPClient::ensure_usable() const {
    if (closed_) throw ClientClosed();
    if (token_rejected_) throw LoginFailure("Improper token has been passed.");
}

void HTTPClient::raise_for(const net::HttpResponse& response, std::string_view what, bool authenticated) {
    int code = 0;
    std::string text = response.body;
    if (auto parsed = parse_json(response.body); parsed && parsed->is_object()) {
        code = parsed->value("code", 0);
        text = parsed->value("message", std::string{});
    }
    logger().debug("{} failed with status {}: {}", what, response.status, text);
    switch (response.status) {
        case 401:
            if (!authenticated) break;
            token_rejected_ = true;
            throw LoginFailure("Improper token has been passed.");
        case 403: throw Forbidden(response.status, code, std::move(text));
        case 404: throw NotFound(response.status, code, std::move(text));
        default: break;
    }
    if (response.status >= 500) throw DiscordServerError(response.status, code, std::move(text));
    throw HTTPException(response.status, code, std::move(text));
}

net::awaitable<void> HTTPClient::send_with_retries(net::HttpRequest request, std::string what, const Route* route,
                                                   net::HttpResponse& out) {
    for (int attempt = 1;; ++attempt) {
        if (route) ensure_usable();
        else if (closed_) throw ClientClosed();
        if (route) {
            for (;;) {
                auto wait = limiter_.acquire(*route, net::Clock::now());
                if (wait <= net::Duration(0)) break;
                logger().debug("Bucket of {} is used up, waiting {:.2f}s", what, wait.count());
                co_await net::sleep(wait);
            }
        }
        net::HttpResponse response;
        std::optional<std::string> transport_failure;
        try {
            response = co_await pool_.send(request);
        } catch (const net::TransportError& e) {
            if (attempt >= settings_.max_attempts) throw;
            transport_failure = e.what();
        }
        if (transport_failure) {
            auto wait = backoff(attempt);
            logger().warning("{} failed ({}), retry in {:.2f}s", what, *transport_failure, wait.count());
            co_await net::sleep(wait);
            continue;
        }
        if (route) limiter_.update(*route, response.headers, net::Clock::now());
        if (response.status == 429) {
            auto parsed = parse_json(response.body);
            if (!parsed || !parsed->is_object()) throw TemporarilyBanned(response.body);
            double retry_after = (*parsed)["retry_after"].is_number() ? (*parsed)["retry_after"].get<double>() : 1.0;
            bool global = parsed->value("global", false);
            if (auto scope = response.headers.get("X-RateLimit-Global"); scope && *scope == "true") global = true;
            if (attempt >= settings_.max_attempts) raise_for(response, what, route != nullptr);
            if (route) limiter_.on_rate_limited(*route, net::Duration(retry_after), global, net::Clock::now());
            logger().warning("{} on {}, retry in {:.2f}s", global ? "Globally rate limited" : "Rate limited", what,
                             retry_after);
            co_await net::sleep(net::Duration(retry_after));
            continue;
        }
        if (is_retryable_server_error(response.status) && attempt < settings_.max_attempts) {
            auto wait = backoff(attempt);
            logger().warning("{} got {} {}, retry in {:.2f}s", what, response.status, reason_phrase(response.status),
                             wait.count());
            co_await net::sleep(wait);
            continue;
        }
        out = std::move(response);
        co_return;
    }
}

net::awaitable<nlohmann::json> HTTPClient::request(Route route, net::QueryParams query) {
    ensure_usable();
    net::HttpRequest req;
    req.method = route.method;
    req.url = net::with_query(endpoints_.api + route.path(), query);
    req.headers.set("Authorization", "Bot " + token_);
    auto what = route.key();
    net::HttpResponse response;
    co_await send_with_retries(std::move(req), what, &route, response);
    if (response.status < 200 || response.status >= 300) raise_for(response, what, true);
    if (response.body.empty()) co_return nlohmann::json();
    auto parsed = parse_json(response.body);
    if (!parsed) throw DiscordException("Discord sent a reply that is not JSON for " + what);
    co_return std::move(*parsed);
}

net::awaitable<std::string> HTTPClient::download(std::string url) {
    if (closed_) throw ClientClosed();
    net::HttpRequest req;
    req.url = url;
    // Log the address without its query: attachment URLs carry their signature there.
    auto what = "GET " + url.substr(0, url.find('?'));
    net::HttpResponse response;
    co_await send_with_retries(std::move(req), what, nullptr, response);
    if (response.status != 200) raise_for(response, what, false);
    co_return std::move(response.body);
}

}  // namespace discord
