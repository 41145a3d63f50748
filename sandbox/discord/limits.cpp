#include "sandbox/discord/limits.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cmath>

namespace sandbox::discord {

namespace {

Response rate_limited(double retry_after, bool global) {
    nlohmann::ordered_json body{
        {"message", "You are being rate limited."}, {"retry_after", retry_after}, {"global", global}};
    auto r = json_response(429, body.dump());
    r.headers.set("Retry-After", std::to_string(static_cast<long>(std::ceil(retry_after))));
    if (global) r.headers.set("X-RateLimit-Global", "true");
    r.headers.set("X-RateLimit-Scope", global ? "global" : "user");
    return r;
}

}  // namespace

std::optional<Response> Limits::take_fault(const std::string& route_key) {
    for (auto it = faults_.begin(); it != faults_.end(); ++it) {
        if (it->route != "*" && it->route != route_key) continue;
        Fault f = *it;
        if (--it->times <= 0) faults_.erase(it);
        if (f.status == 429 && f.html) {
            Response r{429, {{"Content-Type", "text/html; charset=UTF-8"}},
                       "<!DOCTYPE html><html><head><title>Access denied</title></head><body><h1>Error 1015</h1>"
                       "<p>You are being rate limited. The owner of this website has banned you temporarily from "
                       "accessing this website.</p></body></html>"};
            return r;
        }
        if (f.status == 429) return rate_limited(f.retry_after, f.global);
        nlohmann::ordered_json body{{"message", fmt::format("{}: Server Error", f.status)}, {"code", 0}};
        return json_response(f.status, body.dump());
    }
    return std::nullopt;
}

std::optional<Response> Limits::admit(const std::string& bucket_hash, const std::string& major, net::Headers& headers) {
    if (options_.bucket_limit <= 0) return std::nullopt;
    auto now = net::Clock::now();
    auto window = std::chrono::duration_cast<net::Clock::duration>(net::Duration(options_.bucket_window_seconds));
    auto [it, fresh] = windows_.try_emplace(bucket_hash + "|" + major);
    Window& w = it->second;
    if (fresh || now - w.start >= window) {
        w.used = 0;
        w.start = now;
    }
    double reset_after = net::seconds_between(now, w.start + window);
    if (w.used >= options_.bucket_limit) {
        auto r = rate_limited(reset_after, false);
        r.headers.set("X-RateLimit-Bucket", bucket_hash);
        r.headers.set("X-RateLimit-Limit", std::to_string(options_.bucket_limit));
        r.headers.set("X-RateLimit-Remaining", "0");
        r.headers.set("X-RateLimit-Reset-After", fmt::format("{:.3f}", reset_after));
        return r;
    }
    ++w.used;
    auto epoch_reset = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count() +
                       reset_after;
    headers.set("X-RateLimit-Bucket", bucket_hash);
    headers.set("X-RateLimit-Limit", std::to_string(options_.bucket_limit));
    headers.set("X-RateLimit-Remaining", std::to_string(options_.bucket_limit - w.used));
    headers.set("X-RateLimit-Reset", fmt::format("{:.3f}", epoch_reset));
    headers.set("X-RateLimit-Reset-After", fmt::format("{:.3f}", reset_after));
    return std::nullopt;
}

}  // namespace sandbox::discord
