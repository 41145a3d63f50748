/*
 * Sends requests through one HTTP pool and turns each response into a Reply. call() builds the
 * request from a path below the API prefix and hands it to send(), which takes a ready request
 * with its full URL.
 */
#include "sandbox/support/corvane_api.hpp"

#include "net/base64.hpp"

namespace corvane_sandbox_test {

namespace {
net::Headers defaults(const sandbox::corvane::Service& service, const std::optional<std::string>& authorization) {
    net::Headers h;
    h.set("Authorization", authorization.value_or("Bot " + service.bot_token()));
    return h;
}
}  // namespace

// Only an authorization that is present but empty leaves the header out; an absent one falls back
// to the bot token in defaults().
Api::Api(sandbox::corvane::Service& service, std::optional<std::string> authorization)
    : api_url(service.api_url()), pool_(authorization && authorization->empty() ? net::Headers{} : defaults(service, authorization)) {}

net::awaitable<Reply> Api::call(std::string method, std::string path, Json body, net::Headers headers) {
    net::HttpRequest req;
    req.method = std::move(method);
    req.url = api_url + path;
    req.headers = std::move(headers);
    if (!body.is_null()) {
        req.headers.set("Content-Type", "application/json");
        req.body = body.dump();
    }
    co_return co_await send(std::move(req));
}

net::awaitable<Reply> Api::send(net::HttpRequest request) {
    net::HttpResponse r = co_await pool_.send(std::move(request));
    Reply out;
    out.status = r.status;
    out.headers = r.headers;
    out.raw = r.body;
    // Parsing without exceptions yields a discarded value for an empty or non-JSON body, which
    // becomes null; raw keeps the text.
    out.body = Json::parse(r.body, nullptr, false);
    if (out.body.is_discarded()) out.body = nullptr;
    co_return out;
}

std::string png_data_uri() { return "data:image/png;base64," + net::base64_encode("\x89PNG\r\n\x1a\n-tiny-"); }

}  // namespace corvane_sandbox_test
