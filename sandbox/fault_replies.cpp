/*
 * Builds the two 429 replies as plain values that a handler can return as they are, with no state
 * kept between calls.
 */
#include "sandbox/fault_replies.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <cmath>

namespace sandbox {

Response rate_limited_reply(double retry_after, bool global) {
    nlohmann::ordered_json body{
        {"message", "You are being rate limited."}, {"retry_after", retry_after}, {"global", global}};
    Response r = json_response(429, body.dump());
    // Retry-After carries whole seconds here, so the value is rounded up: 0.3 in the body becomes
    // 1 in the header, and a client waiting by the header does not return too soon.
    r.headers.set("Retry-After", fmt::format("{}", static_cast<long long>(std::ceil(retry_after))));
    if (global) r.headers.set("X-RateLimit-Global", "true");
    r.headers.set("X-RateLimit-Scope", global ? "global" : "user");
    return r;
}

Response banned_reply() {
    return Response{429, {{"Content-Type", "text/html; charset=UTF-8"}},
                    "<!DOCTYPE html><html><head><title>Access denied</title></head><body><h1>Error 1015</h1>"
                    "<p>You are being rate limited. The owner of this website has banned you temporarily from "
                    "accessing this website.</p></body></html>"};
}

}  // namespace sandbox
