#pragma once
// The stand-in Discord service on loopback: the REST API under /api/v10 for the routes a
// read-only bot uses, the CDN under /cdn (images, signed attachment URLs) and the media host
// under /media (GIF stickers). Behaves like Discord for auth (401), servers the bot is not in
// (403), unknown objects (404), history paging, rate-limit headers and 429s, plus the faults
// of sandbox/faults (429s, 5xx replies, drops, slow replies). Loop thread only; owns its
// server, store, limits and faults.
#include <memory>
#include <string>
#include <vector>

#include "sandbox/discord/limits.hpp"
#include "sandbox/discord/options.hpp"
#include "sandbox/discord/store.hpp"
#include "sandbox/faults.hpp"
#include "sandbox/http_server.hpp"
#include "sandbox/path_template.hpp"

namespace sandbox::discord {

struct ApiRoute;  // one row of the route table, in service.cpp

// The older way to arm one fault, kept for the callers written before faults(): `route` is
// "GET /channels/{channel_id}" or "*" for every API route.
struct Fault {
    std::string route;
    int status = 429;
    double retry_after = 1.0;  // 429 only
    bool global = false;       // 429 only
    bool html = false;         // a 429 answered with an HTML page (a banned address)
    int times = 1;
};

struct LoggedRequest {
    std::string method;
    std::string target;
    std::string route;  // the API route template ("GET /users/@me"), empty for the CDN
    std::string authorization;
};

class Service {
public:
    explicit Service(Store store, Options options = {});
    // Reads a seed file (JSON); throws std::invalid_argument or std::runtime_error when unusable.
    static std::unique_ptr<Service> from_seed_file(const std::string& path, Options options = {});
    ~Service();
    Service(const Service&) = delete;
    Service& operator=(const Service&) = delete;

    void start();
    void stop();

    [[nodiscard]] std::string base_url() const;
    [[nodiscard]] std::string api_url() const { return base_url() + "/api/v10"; }
    [[nodiscard]] std::string cdn_url() const { return base_url() + "/cdn"; }
    [[nodiscard]] std::string media_url() const { return base_url() + "/media"; }
    // Points DISCORD_API_URL, DISCORD_CDN_URL and DISCORD_MEDIA_URL of this process here.
    void export_env() const;

    // Faults are matched on the API route (method and template below /api/v10).
    [[nodiscard]] Faults& faults() noexcept { return faults_; }
    void inject(const Fault& fault);
    [[nodiscard]] const std::vector<LoggedRequest>& requests() const noexcept { return requests_; }
    void clear_requests() { requests_.clear(); }
    [[nodiscard]] Store& store() noexcept { return store_; }

private:
    net::awaitable<Response> handle(Request request);
    net::awaitable<Response> handle_api(Request request, LoggedRequest& log);
    Response serve_api(const Request& request, const ApiRoute& route, const PathParams& params);
    Response handle_cdn(const Request& request, bool media);

    Store store_;
    Options options_;
    Limits limits_;
    Faults faults_;
    // Cleared when the Service goes; a reply still sleeping on a slow-reply fault then finds
    // it gone instead of touching freed state.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    std::vector<LoggedRequest> requests_;
    std::unique_ptr<HttpServer> server_;
};

}  // namespace sandbox::discord
