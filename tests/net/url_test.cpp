/*
 * Covers the URL helpers: splitting a URL into the parts needed to connect and send a request,
 * percent-encoding, adding query parameters, and showing a URL without its query. Parsing either
 * yields normalised parts or throws std::invalid_argument with a text that must not leak the
 * query. Encoding and decoding are checked against each other, and the query functions build on
 * the same escapes.
 */
#include "net/url.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

struct ParseRow {
    const char* name;
    const char* text;
    const char* scheme;
    // An IPv6 address is expected here without its brackets, while `origin` keeps them so that the
    // port stays separable.
    const char* host;
    std::uint16_t port;
    const char* target;
    const char* origin;
};

TEST(UrlTest, ParseSplitsSchemeHostPortAndTarget) {
    // A request target has to begin with a slash, so an absent path becomes `/` and `?v=1` becomes
    // `/?v=1`.
    const ParseRow rows[] = {
        {"default https port", "https://api.example.test/v1/users?x=1", "https", "api.example.test", 443,
         "/v1/users?x=1", "https://api.example.test:443"},
        {"explicit port, no path", "http://127.0.0.1:8080", "http", "127.0.0.1", 8080, "/", "http://127.0.0.1:8080"},
        {"query without path", "ws://h?v=1", "ws", "h", 80, "/?v=1", "ws://h:80"},
        {"scheme and host lower-cased", "WSS://Gateway.Example.TEST/", "wss", "gateway.example.test", 443, "/",
         "wss://gateway.example.test:443"},
        {"IPv6 literal", "http://[::1]:9000/a", "http", "::1", 9000, "/a", "http://[::1]:9000"},
        {"fragment never sent", "https://h/p#frag", "https", "h", 443, "/p", "https://h:443"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto url = net::Url::parse(row.text);
        EXPECT_EQ(url.scheme, row.scheme);
        EXPECT_EQ(url.host, row.host);
        EXPECT_EQ(url.port, row.port);
        EXPECT_EQ(url.target, row.target);
        EXPECT_EQ(url.origin(), row.origin);
    }
}

TEST(UrlTest, ParseRejectsWhatCannotBeSentSafely) {
    // 70000 does not fit the 16-bit port and would wrap to 4464 if merely converted; `8x` must not
    // be read as 8 with the rest ignored.
    const std::pair<const char*, const char*> rows[] = {
        {"no scheme", "example.test/path"},
        {"unknown scheme", "ftp://example.test/"},
        {"no host", "http:///path"},
        {"port out of range", "http://h:70000/"},
        {"port not a number", "http://h:8x/"},
        {"credentials", "http://user:pw@h/"},
        {"CRLF would inject a header", "http://h/a\r\nX-Evil: 1"},
        {"blank in target", "http://h/a b"},
    };
    for (const auto& [name, text] : rows) {
        SCOPED_TRACE(name);
        try {
            net::Url::parse(text);
            ADD_FAILURE() << "accepted";
        } catch (const std::invalid_argument& e) {
            EXPECT_NE(std::string(e.what()).find("Invalid URL"), std::string::npos) << e.what();
        }
    }
}

TEST(UrlTest, PercentEncodingKeepsOnlyUnreservedCharacters) {
    // Encoding works byte by byte, so the four-byte character gives four escapes, and the NUL row
    // needs its explicit length. Decoding must bring back the same bytes.
    const std::pair<std::string, std::string> rows[] = {
        {"AZaz09-._~", "AZaz09-._~"},
        {"a b", "a%20b"},
        {"/:?#[]@!$&'()*+,;=%", "%2F%3A%3F%23%5B%5D%40%21%24%26%27%28%29%2A%2B%2C%3B%3D%25"},
        {"\xF0\x9F\x91\x8D", "%F0%9F%91%8D"},
        {std::string("\0\xff", 2), "%00%FF"},
    };
    for (const auto& [plain, encoded] : rows) {
        SCOPED_TRACE(encoded);
        EXPECT_EQ(net::percent_encode(plain), encoded);
        EXPECT_EQ(net::percent_decode(encoded), plain);
    }
}

TEST(UrlTest, PercentDecodeAcceptsLowerHexAndKeepsStrayPercent) {
    EXPECT_EQ(net::percent_decode("%e2%9c%93"), "\xE2\x9C\x93");
    EXPECT_EQ(net::percent_decode("100%"), "100%");
    // `z` is no hex digit and `%4` lacks its second one, so both stay as they are instead of
    // raising an error.
    EXPECT_EQ(net::percent_decode("%zz%4"), "%zz%4");
    // A plus sign stays a plus sign; encode_query accordingly writes a blank as `%20`.
    EXPECT_EQ(net::percent_decode("a+b"), "a+b");
}

TEST(UrlTest, QueryIsFormEncodedInOrderAndAppendedWithTheRightSeparator) {
    net::QueryParams params{{"limit", "100"}, {"q", "a b&c=d"}, {"after", ""}};
    EXPECT_EQ(net::encode_query(params), "limit=100&q=a%20b%26c%3Dd&after=");

    // An existing query is continued with `&`, but a bare `?` at the end needs none. The new
    // parameters go before the fragment, since what follows `#` is not sent.
    const std::pair<const char*, const char*> rows[] = {
        {"http://h/p", "http://h/p?x=1"},
        {"http://h/p?a=2", "http://h/p?a=2&x=1"},
        {"http://h/p?", "http://h/p?x=1"},
        {"http://h/p#top", "http://h/p?x=1#top"},
    };
    for (const auto& [url, expected] : rows) {
        SCOPED_TRACE(url);
        EXPECT_EQ(net::with_query(url, {{"x", "1"}}), expected);
    }
    // No parameters means no change, not even a trailing `?`.
    EXPECT_EQ(net::with_query("http://h/p", {}), "http://h/p");
}

// A Discord attachment URL is signed in its query: whoever holds it reads the file for a day.
TEST(UrlTest, ErrorTextsShowAUrlWithoutItsQuery) {
    struct Row {
        const char* name;
        const char* url;
        const char* shown;
    };
    const Row rows[] = {
        {"signed attachment", "https://cdn.test/attachments/1/2/a.png?ex=6&is=7&hm=SIGNATURE&", "https://cdn.test/attachments/1/2/a.png"},
        {"fragment", "https://h/p#SIGNATURE", "https://h/p"},
        {"no query", "https://h/p", "https://h/p"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(net::without_query(row.url), row.shown);
    }
    // Each URL fails for a different reason (blank, scheme, port), so the several error paths are
    // all checked for quoting the query.
    for (const char* bad : {"https://h/a b?hm=SIGNATURE", "gopher://h/a?hm=SIGNATURE", "http://h:99999/a?hm=SIGNATURE"}) {
        SCOPED_TRACE(bad);
        try {
            net::Url::parse(bad);
            ADD_FAILURE() << "accepted";
        } catch (const std::invalid_argument& e) {
            EXPECT_EQ(std::string(e.what()).find("SIGNATURE"), std::string::npos) << e.what();
        }
    }
}

}  // namespace
