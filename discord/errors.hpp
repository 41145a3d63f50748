#pragma once
// Exceptions of the Discord REST client. Every failure the client raises derives from
// DiscordException; error replies of the API are HTTPException (Forbidden for 403, NotFound
// for 404) carrying the HTTP status, Discord's JSON error code and its message.
#include <stdexcept>
#include <string>

namespace discord {

class DiscordException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The token was refused (401). The client makes no further request with it.
class LoginFailure : public DiscordException {
public:
    using DiscordException::DiscordException;
};

// An operation on a client that was closed.
class ClientClosed : public DiscordException {
public:
    ClientClosed() : DiscordException("The Discord client is closed") {}
};

// An error reply. what() reads "403 Forbidden (error code: 50001): Missing Access".
class HTTPException : public DiscordException {
public:
    HTTPException(int status, int code, const std::string& text);
    [[nodiscard]] int status() const noexcept { return status_; }
    // Discord's JSON error code; 0 when the reply carried none.
    [[nodiscard]] int code() const noexcept { return code_; }
    // Discord's error message (or the reply body when it was not JSON).
    [[nodiscard]] const std::string& text() const noexcept { return text_; }

protected:
    HTTPException(std::string what, int status, int code, std::string text);

private:
    int status_;
    int code_;
    std::string text_;
};

class Forbidden : public HTTPException {
public:
    using HTTPException::HTTPException;
};

class NotFound : public HTTPException {
public:
    using HTTPException::HTTPException;
};

// 5xx replies that outlasted every retry.
class DiscordServerError : public HTTPException {
public:
    using HTTPException::HTTPException;
};

// A 429 answered with a non-JSON page: the address is banned for a while, so retrying would
// only extend the ban.
class TemporarilyBanned : public HTTPException {
public:
    explicit TemporarilyBanned(std::string body);
};

// "Forbidden", "Not Found", ... for the statuses Discord uses; "HTTP Error" otherwise.
std::string reason_phrase(int status);

}  // namespace discord
