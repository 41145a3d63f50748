/*
 * Sends API requests and plain downloads through one retry loop and turns failing replies into
 * exceptions. Both request and download fill an HttpRequest and hand it to send_with_retries; a
 * Route pointer marks an API call, which also goes through the rate limiter and the token check,
 * while null marks a download. The loop hands back a reply whose status the caller still has to
 * judge, and raise_for throws for the bad ones. The closed_ and token_rejected_ flags are shared
 * by the calls of one client.
 */
#include "discord/http.hpp"

#include <fmt/format.h>

#include <utility>

#include "discord/errors.hpp"
#include "discord/loggers.hpp"
#include "discord/retry_policy.hpp"
#include "net/json_bounds.hpp"
#include "net/log.hpp"
#include "net/wait_limit.hpp"

namespace discord {

namespace {

// A body nested deeper than any real reply reads as no JSON: it is never parsed.
std::optional<nlohmann::json> parse_json(const std::string& body) {
    if (net::nested_deeper_than(body)) return std::nullopt;
    auto parsed = nlohmann::json::parse(body, nullptr, false);
    if (parsed.is_discarded()) return std::nullopt;
    return parsed;
}

}  // namespace

// pool_ is built from settings_, so settings_ has to be declared before it in the class: members
// are initialised in declaration order.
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

// Does not return: every path ends in a throw. The text starts as the raw body and is replaced
// when the body is a JSON object. A 401 on a download falls through to a plain HTTPException and
// leaves the token usable.
void HTTPClient::raise_for(const net::HttpResponse& response, std::string_view what, bool authenticated) {
    int code = 0;
    std::string text = response.body;
    if (auto parsed = parse_json(response.body); parsed && parsed->is_object()) {
        code = parsed->value("code", 0);
        text = parsed->value("message", std::string{});
    }
    loggers::http().debug("{} failed with status {}: {}", what, response.status, text);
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
        // Checked on every pass because close() or another call's 401 can happen while this one
        // sleeps.
        if (route) ensure_usable();
        else if (closed_) throw ClientClosed();
        if (route) {
            // Asks again after each sleep, since other calls may have used the bucket in the
            // meantime; only a wait of zero or less lets the request out.
            for (;;) {
                auto wait = limiter_.acquire(*route, net::Clock::now());
                if (wait <= net::Duration(0)) break;
                loggers::http().debug("Bucket of {} is used up, waiting {:.2f}s", what, wait.count());
                net::check_wait(wait);
                co_await net::sleep(wait);
            }
        }
        net::HttpResponse response;
        // C++ forbids co_await inside a catch handler, so the exception is stored here and the
        // retry sleep happens after the block.
        std::exception_ptr failure;
        std::string failure_text;
        try {
            response = co_await pool_.send(request);
        } catch (const net::TransportError& e) {
            failure = std::current_exception();
            failure_text = e.what();
        }
        AttemptResult result;
        if (!failure) {
            if (route) limiter_.update(*route, response.headers, net::Clock::now());
            auto scope = response.headers.get("X-RateLimit-Global");
            result = {true, response.status, response.body, scope && *scope == "true"};
        }
        const RetryDecision next = decide_retry(attempt, settings_.max_attempts, result);
        switch (next.step) {
            case RetryDecision::Step::RETURN: out = std::move(response); co_return;
            case RetryDecision::Step::PROPAGATE: std::rethrow_exception(failure);
            case RetryDecision::Step::BANNED: throw TemporarilyBanned(response.body);
            case RetryDecision::Step::TOO_LONG: throw net::WaitTooLong(next.wait);
            case RetryDecision::Step::RETRY: break;
        }
        if (failure) {
            loggers::http().warning("{} failed ({}), retry in {:.2f}s", what, failure_text, next.wait.count());
        } else if (next.rate_limited) {
            // Recorded before sleeping, because other calls can reach acquire while this one is
            // suspended.
            if (route) limiter_.on_rate_limited(*route, next.wait, next.global, net::Clock::now());
            loggers::http().warning("{} on {}, retry in {:.2f}s", next.global ? "Globally rate limited" : "Rate limited", what,
                             next.wait.count());
        } else {
            loggers::http().warning("{} got {} {}, retry in {:.2f}s", what, response.status, reason_phrase(response.status),
                             next.wait.count());
        }
        co_await net::sleep(next.wait);
    }
}

// route lives in this coroutine's frame until the awaited send ends, which keeps the pointer
// passed to send_with_retries valid.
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
    // parse_json would reject such a body too, but as not JSON; testing first gives the error its
    // own text.
    if (net::nested_deeper_than(response.body))
        throw DiscordException(net::too_deep_text("Discord's reply to " + what));
    auto parsed = parse_json(response.body);
    if (!parsed) throw DiscordException("Discord sent a reply that is not JSON for " + what);
    co_return std::move(*parsed);
}

net::awaitable<std::string> HTTPClient::download(std::string url, std::size_t limit) {
    if (closed_) throw ClientClosed();
    net::HttpRequest req;
    req.url = url;
    req.reply_limit = limit;
    // Log the address without its query: attachment URLs carry their signature there.
    auto what = "GET " + net::without_query(url);
    net::HttpResponse response;
    co_await send_with_retries(std::move(req), what, nullptr, response);
    // Only 200 counts as success here, so even a 206 with partial content is an error. Passing
    // false keeps a 401 from marking the bot token as refused.
    if (response.status != 200) raise_for(response, what, false);
    co_return std::move(response.body);
}

}  // namespace discord
