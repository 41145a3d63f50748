#pragma once
// Test helper: talks to the stand-in Corvane service over real loopback HTTP with
// net::HttpPool, the way any client would, and decodes the JSON replies. Loop thread only;
// the Service must outlive it.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "net/http.hpp"
#include "sandbox/corvane/service.hpp"

// ASSERT_* returns, which a coroutine cannot do; these end the coroutine with co_return.
#define CO_ASSERT_TRUE(cond)          \
    do {                              \
        const bool ok_ = (cond);      \
        EXPECT_TRUE(ok_) << #cond;    \
        if (!ok_) co_return;          \
    } while (0)
#define CO_ASSERT_EQ(a, b)            \
    do {                              \
        EXPECT_EQ(a, b);              \
        if (!((a) == (b))) co_return; \
    } while (0)

namespace corvane_sandbox_test {

using Json = sandbox::corvane::Json;

struct Reply {
    int status = 0;
    net::Headers headers;
    std::string raw;
    Json body;  // null when the body is empty or not JSON
};

class Api {
public:
    // `authorization`: the Authorization header sent; absent: the bot's own, empty: none.
    explicit Api(sandbox::corvane::Service& service, std::optional<std::string> authorization = std::nullopt);

    // `path` is below the API prefix ("/guilds/1"). A non-null body goes as JSON.
    [[nodiscard]] net::awaitable<Reply> call(std::string method, std::string path, Json body = nullptr,
                                             net::Headers headers = {});
    [[nodiscard]] net::awaitable<Reply> send(net::HttpRequest request);

    std::string api_url;

private:
    net::HttpPool pool_;
};

// "data:image/png;base64,..." of a tiny PNG signature.
std::string png_data_uri();

}  // namespace corvane_sandbox_test
