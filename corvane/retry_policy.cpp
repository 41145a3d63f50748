#include "corvane/retry_policy.hpp"

#include <cmath>

#include <nlohmann/json.hpp>

#include "net/wait_limit.hpp"

namespace corvane {

namespace {

using Json = nlohmann::ordered_json;

// A 429 body that is not a JSON object (a proxy's HTML page, say) leaves both members at their
// defaults instead of hiding the status.
struct RateLimitBody {
    double retry_after = 1.0;
    bool global = false;
};

RateLimitBody read_rate_limit(std::string_view text) {
    RateLimitBody out;
    const auto parsed = Json::parse(text, nullptr, false);
    if (!parsed.is_object()) return out;
    if (auto it = parsed.find("retry_after"); it != parsed.end() && it->is_number()) {
        // A wait no clock can hold keeps the default.
        const double value = it->get<double>();
        if (std::isfinite(value)) out.retry_after = value;
    }
    if (auto it = parsed.find("global"); it != parsed.end() && it->is_boolean()) out.global = it->get<bool>();
    return out;
}

// A 429 whose body is a web page, not the service's JSON: what a banned address gets from the
// service's edge. Every retry would lengthen the ban.
bool ban_page(std::string_view body) {
    const auto start = body.find_first_not_of(" \t\r\n");
    return start != std::string_view::npos && body[start] == '<';
}

}  // namespace

RetryDecision decide_retry(int attempt, const AttemptResult& result) {
    using Step = RetryDecision::Step;
    using Cause = RetryDecision::Cause;
    const bool last = attempt >= MAX_ATTEMPTS - 1;
    // 1 s after the first attempt, then one more second for each later one.
    const double backoff = 1.0 + attempt;
    if (!result.status) {
        // A connect or TLS failure never reached the service: even a post goes again.
        if (result.creates && result.request_sent) return {Step::UNKNOWN, Cause::CONNECTION_ERROR, 0.0};
        if (last) return {Step::PROPAGATE, Cause::CONNECTION_ERROR, 0.0};
        return {Step::RETRY, Cause::CONNECTION_ERROR, backoff};
    }
    const int status = *result.status;
    if (status >= 200 && status < 300) return {Step::RETURN, Cause::NONE, 0.0};
    const Step again = last ? Step::GIVE_UP : Step::RETRY;
    if (status == 429) {
        if (ban_page(result.body)) return {Step::BANNED, Cause::NONE, 0.0};
        const auto limit = read_rate_limit(result.body);
        const auto cause = limit.global ? Cause::GLOBAL_RATE_LIMIT : Cause::RATE_LIMITED;
        if (net::too_long(net::Duration(limit.retry_after))) return {Step::TOO_LONG, cause, limit.retry_after};
        return {again, cause, limit.retry_after};
    }
    // A 429 stays retried above for a post too: the refusal means nothing was made. A 5xx does
    // not: a proxy's 502 may come after the service stored the post.
    if (status >= 500) {
        if (result.creates) return {Step::UNKNOWN, Cause::SERVER_ERROR, 0.0};
        return {again, Cause::SERVER_ERROR, backoff};
    }
    return {Step::RAISE, Cause::NONE, 0.0};
}

}  // namespace corvane
