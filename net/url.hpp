#pragma once
// URL parsing and the encodings REST clients need.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace net {

struct Url {
    std::string scheme;  // "http", "https", "ws", "wss" (lower case)
    std::string host;    // without brackets for IPv6
    std::uint16_t port = 0;  // the scheme's default when the URL names none
    std::string target;  // path and query, "/" when empty

    // Throws std::invalid_argument with a text naming the URL (without its query) when it
    // cannot be parsed.
    static Url parse(std::string_view text);
    [[nodiscard]] bool secure() const noexcept { return scheme == "https" || scheme == "wss"; }
    // "scheme://host:port", the key of a connection pool.
    [[nodiscard]] std::string origin() const;
};

// `url` without its query and fragment: the only form of a URL that may go into a log line or
// an error text, because a signed URL (a Discord attachment's) carries its grant there.
std::string without_query(std::string_view url);

// RFC 3986 percent-encoding of the UTF-8 bytes: only A-Z a-z 0-9 - . _ ~ stay, hex upper case.
std::string percent_encode(std::string_view text);
std::string percent_decode(std::string_view text);

using QueryParams = std::vector<std::pair<std::string, std::string>>;
// "a=1&b=x%20y" (application/x-www-form-urlencoded with %20 for blanks), in the given order.
std::string encode_query(const QueryParams& params);
// `url` with the query appended ("?" or "&" as needed); unchanged for an empty list.
std::string with_query(std::string url, const QueryParams& params);

}  // namespace net
