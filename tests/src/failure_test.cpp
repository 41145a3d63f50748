#include "src/failure.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "net/log.hpp"

namespace {

TEST(FailureText, AURLsUserAndPasswordAreMasked) {
    struct Row {
        const char* name;
        std::string in;
        std::string out;
    };
    const Row rows[] = {
        {"user and password", "GET https://bob:hunter2@proxy.example/v1 failed",
         "GET https://***@proxy.example/v1 failed"},
        {"user only", "ws://bob@gw.example", "ws://***@gw.example"},
        {"two URLs", "http://a:b@x/ then http://c:d@y/", "http://***@x/ then http://***@y/"},
        {"an @ in the path is no user", "https://x.example/@everyone", "https://x.example/@everyone"},
        {"no URL", "mail bob@example.org", "mail bob@example.org"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(gravlin::without_userinfo(row.in), row.out);
    }
}

TEST(FailureText, ASecretTheLogKnowsNeverReachesTheScreen) {
    net::log::add_secret("tok-SECRET-123");
    const auto failure = std::make_exception_ptr(std::runtime_error("401 for token tok-SECRET-123 at https://u:p@h/"));
    const std::string text = gravlin::failure_text(failure);
    EXPECT_EQ(text.find("tok-SECRET-123"), std::string::npos) << text;
    EXPECT_EQ(text.find("u:p@"), std::string::npos) << text;
}

}  // namespace
