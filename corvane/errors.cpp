/*
 * Turns failed replies into typed exception objects and formats the text they carry.
 * http_exception_from_status looks the status up in _STATUS_MAP, whose factories build the
 * matching type on the heap, and hands it back unthrown. The what() text is put together once, in
 * the constructors; the stream operator and to_string only pass it on.
 */
#include "corvane/errors.hpp"

#include <charconv>
#include <system_error>

namespace corvane {

std::ostream& operator<<(std::ostream& out, const CorvaneException& e) { return out << e.what(); }
std::string to_string(const CorvaneException& e) { return e.what(); }

namespace {

std::string http_text(int status, const std::string& code, const std::string& message) {
    return std::to_string(status) + " " + code + ": " + message;
}

nlohmann::ordered_json errors_or_empty(nlohmann::ordered_json errors) {
    if (errors.is_null() || errors.empty()) return nlohmann::ordered_json::array();
    return errors;
}

template <class E>
HTTPExceptionFactory factory() {
    // E is fixed here, so the object behind the HTTPException pointer keeps its real type and
    // raise() throws it as such. The retry time is ignored.
    return [](int status, const std::string& code, const std::string& message,
              const nlohmann::ordered_json& errors, double) -> std::shared_ptr<HTTPException> {
        return std::make_shared<E>(status, code, message, errors);
    };
}

}  // namespace

// The base is initialised before the members, so http_text reads code and message before they are
// moved from.
HTTPException::HTTPException(int status, std::string code, std::string message, nlohmann::ordered_json errors)
    : CorvaneException(http_text(status, code, message)),
      status(status),
      code(std::move(code)),
      message(std::move(message)),
      errors(errors_or_empty(std::move(errors))) {}

std::string format_seconds_exact(double value) {
    char buf[64];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
    // A text longer than the buffer, such as the 101 digits of 1e100, makes to_chars fail and
    // falls back to std::to_string.
    std::string text = ec == std::errc{} ? std::string(buf, end) : std::to_string(value);
    // The value 5 prints as "5" and becomes "5.0"; the n and i leave nan and inf without a suffix.
    if (text.find_first_of(".ni") == std::string::npos) text += ".0";
    return text;
}

RateLimited::RateLimited(double retry_after)
    : HTTPException(429, "RATE_LIMITED", "Rate limited, retry after " + format_seconds_exact(retry_after) + "s"),
      retry_after(retry_after) {}

SessionInvalid::SessionInvalid(bool resumable)
    : GatewayException(std::string("Invalid session (resumable=") + (resumable ? "True" : "False") + ")"),
      resumable(resumable) {}

const std::map<int, HTTPExceptionFactory> _STATUS_MAP = {
    {400, factory<BadRequest>()},
    {401, factory<Unauthorized>()},
    {403, factory<Forbidden>()},
    {404, factory<NotFound>()},
    {429,
     [](int, const std::string&, const std::string&, const nlohmann::ordered_json&,
        double retry_after) -> std::shared_ptr<HTTPException> { return std::make_shared<RateLimited>(retry_after); }},
};

std::shared_ptr<HTTPException> http_exception_from_status(int status, std::string code, std::string message,
                                                          std::optional<nlohmann::ordered_json> errors,
                                                          std::optional<double> retry_after) {
    auto errs = errors.value_or(nlohmann::ordered_json::array());
    auto it = _STATUS_MAP.find(status);
    if (it == _STATUS_MAP.end()) return std::make_shared<HTTPException>(status, code, message, errs);
    // A 429 without a retry time becomes a RateLimited with 0.0; the code, message and errors
    // passed in are replaced by that type's fixed ones.
    return it->second(status, code, message, errs, retry_after.value_or(0.0));
}

}  // namespace corvane
