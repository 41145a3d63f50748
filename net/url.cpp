/*
 * Splits a URL into scheme, host, port and request target, and builds percent-encoded queries.
 * Url::parse cuts the text from left to right, first at "://" and then at the end of the
 * authority, and each check that fails ends in bad, which throws. The target stays encoded as
 * given. with_query extends a URL as plain text without parsing it, through encode_query and
 * percent_encode.
 */
#include "net/url.hpp"

#include <charconv>
#include <stdexcept>

#include "net/text.hpp"

namespace net {

namespace {

constexpr char HEX[] = "0123456789ABCDEF";

bool unreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~';
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// 0 doubles as "unknown scheme", which Url::parse relies on to reject it. A TLS scheme added here
// must be added to Url::secure as well.
std::uint16_t default_port(std::string_view scheme) {
    if (scheme == "http" || scheme == "ws") return 80;
    if (scheme == "https" || scheme == "wss") return 443;
    return 0;
}

[[noreturn]] void bad(std::string_view text, std::string_view why) {
    throw std::invalid_argument("Invalid URL '" + without_query(text) + "': " + std::string(why));
}

}  // namespace

std::string without_query(std::string_view url) { return std::string(url.substr(0, url.find_first_of("?#"))); }

Url Url::parse(std::string_view text) {
    // A blank or control byte would end up inside the request line or the Host header and
    // let the URL smuggle extra header lines into the request.
    for (unsigned char c : text)
        if (c <= 0x20 || c == 0x7f) bad(text, "contains a blank or control character");

    Url url;
    auto sep = text.find("://");
    if (sep == std::string_view::npos) bad(text, "no scheme");
    url.scheme = lower(text.substr(0, sep));
    if (default_port(url.scheme) == 0) bad(text, "unsupported scheme");

    auto rest = text.substr(sep + 3);
    auto authority_end = rest.find_first_of("/?#");
    auto authority = rest.substr(0, authority_end);
    auto tail = authority_end == std::string_view::npos ? std::string_view{} : rest.substr(authority_end);
    if (authority.find('@') != std::string_view::npos) bad(text, "credentials in URLs are not supported");

    std::string_view port_text;
    // An IPv6 address has colons of its own, so the port is looked for only after the bracket:
    // "[::1]:8080" gives the host "::1" and the port text "8080".
    if (!authority.empty() && authority.front() == '[') {
        auto close = authority.find(']');
        if (close == std::string_view::npos) bad(text, "unterminated IPv6 address");
        url.host = lower(authority.substr(1, close - 1));
        auto after = authority.substr(close + 1);
        if (!after.empty()) {
            if (after.front() != ':') bad(text, "junk after IPv6 address");
            port_text = after.substr(1);
        }
    } else {
        // With no colon, rfind gives npos and substr takes the whole authority. "h:" leaves the
        // port text empty, so the scheme's default port applies.
        auto colon = authority.rfind(':');
        url.host = lower(authority.substr(0, colon));
        if (colon != std::string_view::npos) port_text = authority.substr(colon + 1);
    }
    if (url.host.empty()) bad(text, "no host");

    url.port = default_port(url.scheme);
    if (!port_text.empty()) {
        unsigned value = 0;
        auto [end, ec] = std::from_chars(port_text.data(), port_text.data() + port_text.size(), value);
        // from_chars stops at the first non-digit, so "80a" is caught by the end check. The value
        // is parsed wider than 16 bits, so 65536 fails the range check instead of wrapping to 0.
        if (ec != std::errc{} || end != port_text.data() + port_text.size() || value == 0 || value > 65535)
            bad(text, "bad port");
        url.port = static_cast<std::uint16_t>(value);
    }

    // The fragment is the client's business and never goes on the wire.
    auto hash = tail.find('#');
    if (hash != std::string_view::npos) tail = tail.substr(0, hash);
    url.target = std::string(tail);
    // A request target has to start with a slash: "?a=1" becomes "/?a=1".
    if (url.target.empty() || url.target.front() == '?') url.target = "/" + url.target;
    return url;
}

std::string Url::origin() const {
    bool v6 = host.find(':') != std::string::npos;
    return scheme + "://" + (v6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

std::string percent_encode(std::string_view text) {
    std::string out;
    out.reserve(text.size() * 3);
    // The byte must be unsigned: a negative char would index outside HEX after the shift. The
    // UTF-8 bytes C3 A9 become "%C3%A9".
    for (unsigned char c : text) {
        if (unreserved(c)) {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(HEX[c >> 4]);
            out.push_back(HEX[c & 0xF]);
        }
    }
    return out;
}

std::string percent_decode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Both digits must lie inside the text, so a trailing "%4" is copied unchanged. "+" is not
        // turned into a blank.
        if (text[i] == '%' && i + 2 < text.size()) {
            int hi = hex_value(text[i + 1]), lo = hex_value(text[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out.push_back(static_cast<char>(hi * 16 + lo));
                i += 2;
                continue;
            }
        }
        // A stray "%" is kept as it stands rather than rejected: lenient like most decoders.
        out.push_back(text[i]);
    }
    return out;
}

std::string encode_query(const QueryParams& params) {
    std::string out;
    for (const auto& [key, value] : params) {
        // An empty output marks the first pair reliably, since even an empty key and value write
        // "=".
        if (!out.empty()) out.push_back('&');
        out += percent_encode(key);
        out.push_back('=');
        out += percent_encode(value);
    }
    return out;
}

std::string with_query(std::string url, const QueryParams& params) {
    if (params.empty()) return url;
    auto hash = url.find('#');
    std::string fragment;
    // The fragment is set aside because a query added after "#" would belong to it: "/a?x=1#f"
    // with b=2 becomes "/a?x=1&b=2#f".
    if (hash != std::string::npos) {
        fragment = url.substr(hash);
        url.resize(hash);
    }
    auto q = url.find('?');
    if (q == std::string::npos)
        url.push_back('?');
    else if (url.back() != '?' && url.back() != '&')
        url.push_back('&');
    url += encode_query(params);
    return url + fragment;
}

}  // namespace net
