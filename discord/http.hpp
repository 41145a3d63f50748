#pragma once
// The REST transport of the Discord client: authenticated JSON requests with Discord's rate
// limits, retries of 5xx replies and dropped connections, typed errors; and unauthenticated
// downloads of CDN and attachment URLs. Owned by one Client; loop thread only.
#include <nlohmann/json.hpp>

#include <memory>
#include <optional>
#include <string>

#include "discord/endpoints.hpp"
#include "discord/rate_limit.hpp"
#include "discord/route.hpp"
#include "net/async.hpp"
#include "net/http.hpp"
#include "net/url.hpp"

namespace discord {

struct HttpSettings {
    // Tries per request, the first included; 429s, 5xx replies and transport failures use them up.
    int max_attempts = 5;
    // Sent with every request, as Discord asks of bots.
    std::string user_agent = "DiscordBot (https://corvane-gravlin.example, 0.1.0)";
    net::HttpOptions http;
};

class HTTPClient {
public:
    explicit HTTPClient(Endpoints endpoints, HttpSettings settings = {});
    ~HTTPClient();
    HTTPClient(const HTTPClient&) = delete;
    HTTPClient& operator=(const HTTPClient&) = delete;

    // The bot token sent as "Authorization: Bot <token>"; it is registered as a log secret.
    // Setting the token that was refused again keeps it refused (nothing is sent).
    void set_token(std::string token);

    // Sends one API request and returns the parsed JSON reply (null for an empty body).
    // 401: LoginFailure, and every later request fails the same way without being sent.
    [[nodiscard]] net::awaitable<nlohmann::json> request(Route route, net::QueryParams query = {});

    // GETs `url` without credentials and returns the whole body; one over `limit` bytes fails
    // with net::ReplyTooLarge, unretried.
    [[nodiscard]] net::awaitable<std::string> download(std::string url, std::size_t limit = net::DEFAULT_REPLY_LIMIT);

    // Drops the connections; later calls fail with ClientClosed.
    void close();
    [[nodiscard]] bool closed() const noexcept { return closed_; }
    [[nodiscard]] const Endpoints& endpoints() const noexcept { return endpoints_; }
    [[nodiscard]] const RateLimiter& rate_limiter() const noexcept { return limiter_; }

private:
    // One reply, into `out`, after retrying transport failures, 429s and 5xx; `what` names the
    // request in logs. `out` lives in the caller's frame, which awaits this one.
    net::awaitable<void> send_with_retries(net::HttpRequest request, std::string what, const Route* route,
                                           net::HttpResponse& out);
    [[noreturn]] void raise_for(const net::HttpResponse& response, std::string_view what, bool authenticated);
    void ensure_usable() const;

    Endpoints endpoints_;
    HttpSettings settings_;
    net::HttpPool pool_;
    RateLimiter limiter_;
    std::string token_;
    bool token_rejected_ = false;
    bool closed_ = false;
};

}  // namespace discord
