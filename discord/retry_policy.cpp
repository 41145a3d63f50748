#include "discord/retry_policy.hpp"

#include <cmath>

#include <nlohmann/json.hpp>

#include "net/wait_limit.hpp"

namespace discord {

namespace {

bool is_retryable_server_error(int status) { return status == 500 || status == 502 || status == 503 || status == 504; }

}  // namespace

net::Duration backoff(int attempt) { return net::Duration(1.0 + 2.0 * (attempt - 1)); }

RetryDecision decide_retry(int attempt, int max_attempts, const AttemptResult& result) {
    using Step = RetryDecision::Step;
    const bool last = attempt >= max_attempts;
    if (!result.replied) {
        if (last) return {Step::PROPAGATE};
        return {Step::RETRY, backoff(attempt)};
    }
    if (result.status == 429) {
        auto parsed = nlohmann::json::parse(result.body, nullptr, false);
        // Cloudflare's ban page is HTML: retrying only lengthens the ban.
        if (!parsed.is_object()) return {Step::BANNED};
        double retry_after = 1.0;
        if (auto it = parsed.find("retry_after"); it != parsed.end() && it->is_number()) {
            // A wait no clock can hold keeps the default.
            if (std::isfinite(it->get<double>())) retry_after = it->get<double>();
        }
        bool global = result.global_header;
        if (auto it = parsed.find("global"); it != parsed.end() && it->is_boolean() && it->get<bool>()) global = true;
        // Checked before the attempts run out: such a wait fails the same way on any attempt.
        if (net::too_long(net::Duration(retry_after))) return {Step::TOO_LONG, net::Duration(retry_after), true, global};
        if (last) return {Step::RETURN};
        return {Step::RETRY, net::Duration(retry_after), true, global};
    }
    if (is_retryable_server_error(result.status) && !last) return {Step::RETRY, backoff(attempt)};
    return {Step::RETURN};
}

}  // namespace discord
