#pragma once
// The Corvane client library's error types. REST failures arrive as HTTPException and its
// per-status subclasses; gateway failures as GatewayException and its subclasses. Plain
// values, any thread; what() is the error's text form.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

namespace corvane {

class CorvaneException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

std::ostream& operator<<(std::ostream& out, const CorvaneException& e);
std::string to_string(const CorvaneException& e);

class HTTPException : public CorvaneException {
public:
    // `errors` null or empty is kept as an empty array.
    HTTPException(int status, std::string code, std::string message,
                  nlohmann::ordered_json errors = nlohmann::ordered_json::array());

    int status;
    std::string code;
    std::string message;
    nlohmann::ordered_json errors;

    // Throws this error as its most derived type.
    [[noreturn]] virtual void raise() const { throw *this; }
};

#define CORVANE_HTTP_ERROR(Name)                                     \
    class Name : public HTTPException {                              \
    public:                                                          \
        using HTTPException::HTTPException;                          \
        [[noreturn]] void raise() const override { throw *this; }    \
    };
CORVANE_HTTP_ERROR(BadRequest)
CORVANE_HTTP_ERROR(Unauthorized)
CORVANE_HTTP_ERROR(Forbidden)
CORVANE_HTTP_ERROR(NotFound)
#undef CORVANE_HTTP_ERROR

class RateLimited : public HTTPException {
public:
    explicit RateLimited(double retry_after);
    double retry_after;
    [[noreturn]] void raise() const override { throw *this; }
};

// A request that creates a message failed after the service may have acted on it: a 5xx, or
// a broken connection or time-out once the request was written. The client does not send it
// again; the caller looks for what it made first.
class OutcomeUnknown : public CorvaneException {
public:
    OutcomeUnknown(const std::string& what, std::optional<int> status)
        : CorvaneException(what), status(status) {}
    // The reply's status; absent for a transport failure.
    std::optional<int> status;
};

// A 429 answered with a web page: the address is banned for a while, and every request of the
// tool, in every channel, would only lengthen the ban.
class TemporarilyBanned : public CorvaneException {
public:
    TemporarilyBanned()
        : CorvaneException("429 Too Many Requests: the Corvane service has banned this address for a while (a web "
                           "page came back in place of a rate limit); not retrying, as retrying would extend the "
                           "ban. Wait before trying again.") {}
};

class GatewayException : public CorvaneException {
public:
    using CorvaneException::CorvaneException;
};

class GatewayNotConnected : public GatewayException {
public:
    using GatewayException::GatewayException;
};

class ReconnectRequested : public GatewayException {
public:
    using GatewayException::GatewayException;
};

class SessionInvalid : public GatewayException {
public:
    explicit SessionInvalid(bool resumable = false);
    bool resumable;
};

class LoginFailure : public CorvaneException {
public:
    using CorvaneException::CorvaneException;
};

// A value that may not go into a request path: ids are decimal digits, a webhook token is
// letters, digits, '_' and '-'. Raised before anything is sent.
class InvalidRouteParameter : public CorvaneException {
public:
    using CorvaneException::CorvaneException;
};

// Builds the error for one reply; RateLimited takes `retry_after` only.
using HTTPExceptionFactory = std::function<std::shared_ptr<HTTPException>(
    int status, const std::string& code, const std::string& message,
    const nlohmann::ordered_json& errors, double retry_after)>;

// 400, 401, 403, 404 and 429 have their own types; every other status is a plain HTTPException.
extern const std::map<int, HTTPExceptionFactory> _STATUS_MAP;

// The error object for an error reply, not thrown; call raise() on it to throw it.
[[nodiscard]] std::shared_ptr<HTTPException> http_exception_from_status(
    int status, std::string code, std::string message,
    std::optional<nlohmann::ordered_json> errors = std::nullopt,
    std::optional<double> retry_after = std::nullopt);

// Shortest decimal that reads back as `value`, with at least one digit after the point.
std::string format_seconds_exact(double value);

}  // namespace corvane
