/*
 * Counts requests in fixed windows and either refuses one with a ready 429 reply or fills in the
 * headers that tell the client what is left. A window restarts only when a request arrives after
 * its end, so no timer is involved. With a limit of zero or less nothing is counted and no headers
 * are set.
 */
#include "sandbox/discord/limits.hpp"

#include <fmt/format.h>

#include <chrono>

#include "sandbox/fault_replies.hpp"

namespace sandbox::discord {

std::optional<Response> Limits::admit(const std::string& bucket_hash, const std::string& major, net::Headers& headers) {
    if (options_.bucket_limit <= 0) return std::nullopt;
    auto now = net::Clock::now();
    auto window = std::chrono::duration_cast<net::Clock::duration>(net::Duration(options_.bucket_window_seconds));
    // The key joins hash and major id, so two channels on the same route count separately.
    auto [it, fresh] = windows_.try_emplace(bucket_hash + "|" + major);
    Window& w = it->second;
    if (fresh || now - w.start >= window) {
        w.used = 0;
        w.start = now;
    }
    double reset_after = net::seconds_between(now, w.start + window);
    if (w.used >= options_.bucket_limit) {
        auto r = rate_limited_reply(reset_after, false);
        r.headers.set("X-RateLimit-Bucket", bucket_hash);
        r.headers.set("X-RateLimit-Limit", std::to_string(options_.bucket_limit));
        r.headers.set("X-RateLimit-Remaining", "0");
        r.headers.set("X-RateLimit-Reset-After", fmt::format("{:.3f}", reset_after));
        return r;
    }
    // Refused requests are not counted. With a limit of 50, the 50th reports 0 remaining and the
    // 51st is refused.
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
