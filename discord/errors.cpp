/*
 * Builds the texts of the HTTP error exceptions. The public HTTPException constructor composes
 * what() with describe and delegates to the protected one, which stores status, code and text and
 * lets a subclass supply its own wording.
 */
#include "discord/errors.hpp"

#include <fmt/format.h>

#include <utility>

namespace discord {

namespace {

// Code 0 stands for no JSON error code and is left out. An empty text then drops the colon too:
// 502 with code 0 gives "502 Bad Gateway".
std::string describe(int status, int code, const std::string& text) {
    if (code != 0) return fmt::format("{} {} (error code: {}): {}", status, reason_phrase(status), code, text);
    if (text.empty()) return fmt::format("{} {}", status, reason_phrase(status));
    return fmt::format("{} {}: {}", status, reason_phrase(status), text);
}

}  // namespace

std::string reason_phrase(int status) {
    switch (status) {
        case 400: return "Bad Request";
        case 401: return "Unauthorized";
        case 403: return "Forbidden";
        case 404: return "Not Found";
        case 405: return "Method Not Allowed";
        case 429: return "Too Many Requests";
        case 500: return "Internal Server Error";
        case 502: return "Bad Gateway";
        case 503: return "Service Unavailable";
        case 504: return "Gateway Timeout";
        default: return "HTTP Error";
    }
}

HTTPException::HTTPException(int status, int code, const std::string& text)
    : HTTPException(describe(status, code, text), status, code, text) {}

HTTPException::HTTPException(std::string what, int status, int code, std::string text)
    : DiscordException(std::move(what)), status_(status), code_(code), text_(std::move(text)) {}

// Uses the protected constructor for a fixed message; the page itself stays readable through
// text().
TemporarilyBanned::TemporarilyBanned(std::string body)
    : HTTPException(
          "429 Too Many Requests: this address is temporarily banned by Discord (a non-JSON rate-limit page "
          "came back); not retrying, as retrying would extend the ban. Wait before trying again.",
          429, 0, std::move(body)) {}

}  // namespace discord
