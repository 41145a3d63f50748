#include "corvane/http.hpp"

#include <cstdlib>
#include <regex>
#include <stdexcept>

#include "corvane/emoji_aliases.hpp"
#include "corvane/errors.hpp"
#include "corvane/loggers.hpp"
#include "corvane/retry_policy.hpp"
#include "net/http.hpp"
#include "net/json_bounds.hpp"
#include "net/log.hpp"
#include "net/wait_limit.hpp"

namespace corvane {

namespace {

std::string strip_trailing_slashes(std::string url) {
    while (!url.empty() && url.back() == '/') url.pop_back();
    return url;
}

// Error and 429 replies are read for a few members only; a body that is not a JSON object
// (a proxy's HTML page, say, or one nested too deeply to read) leaves them at their defaults
// instead of hiding the status.
Json object_body(const std::string& text) {
    if (net::nested_deeper_than(text)) return Json::object();
    auto parsed = Json::parse(text, nullptr, false);
    return parsed.is_object() ? parsed : Json::object();
}

double number_member(const Json& obj, const char* key, double fallback) {
    auto it = obj.find(key);
    return it != obj.end() && it->is_number() ? it->get<double>() : fallback;
}

std::string text_member(const Json& obj, const char* key, const char* fallback) {
    auto it = obj.find(key);
    if (it == obj.end() || it->is_null()) return fallback;
    return it->is_string() ? it->get<std::string>() : net::json_excerpt(*it);
}

[[noreturn]] void raise_for(const net::HttpResponse& reply) {
    auto obj = object_body(reply.body);
    std::optional<Json> errors;
    if (auto it = obj.find("errors"); it != obj.end()) errors = *it;
    http_exception_from_status(reply.status, text_member(obj, "code", "UNKNOWN"),
                               text_member(obj, "message", "Unknown error"), errors,
                               number_member(obj, "retry_after", 0.0))
        ->raise();
    std::abort();  // raise() always throws; the virtual call hides that from the compiler
}

Json success_body(const net::HttpResponse& reply, const Route& route) {
    if (reply.body.empty()) return nullptr;
    if (net::nested_deeper_than(reply.body))
        throw HTTPException(reply.status, "INVALID_JSON",
                            net::too_deep_text("Reply to " + route.method + " " + route.display_url()));
    auto parsed = Json::parse(reply.body, nullptr, false);
    if (parsed.is_discarded()) {
        throw HTTPException(reply.status, "INVALID_JSON",
                            "Reply to " + route.method + " " + route.display_url() + " is not JSON");
    }
    return parsed;
}

}  // namespace

std::string default_api_url() {
    const char* env = std::getenv("CORVANE_API_URL");
    if (env && *env) return env;
    return std::string(DEFAULT_API_URL);
}

std::string _get_user_agent() {
    return std::string(LIBRARY_TITLE) + "/" + std::string(LIBRARY_VERSION) + " (" + std::string(LIBRARY_URL) + ")";
}

HTTPClient::HTTPClient(std::string token, bool is_bot, std::string api_url)
    : token_(std::move(token)),
      is_bot_(is_bot),
      api_url_(strip_trailing_slashes(api_url.empty() ? default_api_url() : std::move(api_url))) {
    net::log::add_secret(token_);
}

HTTPClient::~HTTPClient() = default;

Route HTTPClient::_route(std::string method, std::string path, Route::Params params) const {
    return Route(std::move(method), std::move(path), api_url_, std::move(params));
}

net::HttpPool& HTTPClient::pool() {
    if (!pool_) {
        net::Headers defaults{{"Authorization", is_bot_ ? "Bot " + token_ : token_},
                              {"User-Agent", _get_user_agent()}};
        pool_ = std::make_unique<net::HttpPool>(std::move(defaults));
    }
    return *pool_;
}

void HTTPClient::open() { (void)pool(); }

// The pool object stays: requests in flight keep using it, and a closed pool reconnects on
// its next send, which is exactly "opened anew by the next request".
void HTTPClient::close() {
    if (pool_) pool_->close();
}

bool HTTPClient::is_open() const noexcept { return pool_ && !pool_->closed(); }

net::awaitable<Json> HTTPClient::request(Route route, std::optional<Json> json, std::optional<net::Multipart> data,
                                         net::QueryParams params, std::optional<std::string> reason) {
    // A header value cannot carry a line break; sending one would end the header early.
    if (reason && reason->find_first_of("\r\n") != std::string::npos) {
        throw std::invalid_argument("Audit-log reason must not contain a line break");
    }
    net::HttpPool& http = pool();
    net::Headers extra;
    if (reason && !reason->empty()) extra.set("X-Audit-Log-Reason", *reason);
    // One buffer for every attempt: an upload is held once, however often it is retried.
    std::shared_ptr<const std::string> body;
    if (json) {
        extra.set("Content-Type", "application/json");
        body = std::make_shared<const std::string>(json->dump());
    } else if (data) {
        extra.set("Content-Type", data->content_type());
        body = std::make_shared<const std::string>(std::move(*data).body());
        data.reset();
    }
    const std::string url = net::with_query(route.url, params);
    const std::string& shown_url = route.display_url();
    auto& log = loggers::http();

    for (int attempt = 0; attempt < MAX_ATTEMPTS; ++attempt) {
        auto hold = co_await _rate_limiter.acquire(route.bucket);
        // The bucket is freed as soon as the status and headers are in, so that a long body
        // does not hold back the next caller of the same bucket.
        bool released = false;
        net::HttpPool::HeadersReceived free_bucket = [this, &route, &hold, &released](int, const net::Headers& headers) {
            _rate_limiter.release(route.bucket, headers, hold);
            released = true;
        };
        net::HttpResponse reply;
        std::exception_ptr failure;
        std::string failure_text;
        bool request_sent = false;
        net::HttpRequest outgoing{route.method, url, extra, {}, body};
        try {
            reply = co_await http.send(std::move(outgoing), std::move(free_bucket));
        } catch (const net::TransportError& e) {
            failure = std::current_exception();
            failure_text = net::log::redact(e.what());
            request_sent = e.request_sent();
        }
        // A failure after the headers keeps what they taught the bucket.
        if (!released) hold.release();

        AttemptResult result;
        if (!failure) result = {reply.status, reply.body};
        result.request_sent = request_sent;
        result.creates = route.creates_message;
        const RetryDecision next = decide_retry(attempt, result);
        using Step = RetryDecision::Step;
        using Cause = RetryDecision::Cause;
        switch (next.step) {
            case Step::RETURN:
                if (reply.status == 204) co_return nullptr;
                co_return success_body(reply, route);
            case Step::PROPAGATE: std::rethrow_exception(failure);
            case Step::RAISE: raise_for(reply);
            case Step::BANNED: throw TemporarilyBanned();
            case Step::UNKNOWN:
                if (failure) {
                    throw OutcomeUnknown(route.method + " " + shown_url + " may have been acted on: " + failure_text,
                                         std::nullopt);
                }
                throw OutcomeUnknown(route.method + " " + shown_url + " may have been acted on: status " +
                                         std::to_string(reply.status),
                                     reply.status);
            case Step::TOO_LONG: throw net::WaitTooLong(net::Duration(next.wait));
            case Step::RETRY:
            case Step::GIVE_UP: break;
        }
        switch (next.cause) {
            case Cause::GLOBAL_RATE_LIMIT:
                // The next acquire waits at the gate; there is no sleep of our own.
                _rate_limiter.set_global(next.wait);
                continue;
            case Cause::RATE_LIMITED:
                log.warning("Rate limited on {}, retry in {:.2f}s (attempt {})", shown_url, next.wait, attempt + 1);
                break;
            case Cause::SERVER_ERROR:
                log.warning("Server error {} on {}, retrying (attempt {})", reply.status, shown_url, attempt + 1);
                break;
            case Cause::CONNECTION_ERROR:
                log.warning("Connection error: {}, retrying (attempt {})", failure_text, attempt + 1);
                break;
            case Cause::NONE: break;
        }
        co_await net::sleep(net::Duration(next.wait));
    }
    throw std::runtime_error("Failed after " + std::to_string(MAX_ATTEMPTS) + " attempts: " + route.method + " " +
                             shown_url);
}

std::string HTTPClient::_emoji_to_url_format(const EmojiValue& emoji) {
    if (emoji.is_object) {
        if (emoji.id && *emoji.id != 0) return emoji.name.value_or("") + ":" + std::to_string(*emoji.id);
        if (emoji.name && !emoji.name->empty()) return net::percent_encode(*emoji.name);
    }
    static const std::regex custom(R"(^<a?:([^:]+):(\d+)>$)");
    std::smatch m;
    if (std::regex_match(emoji.text, m, custom)) return m[1].str() + ":" + m[2].str();
    return net::percent_encode(emojize(emoji.text));
}

}  // namespace corvane
