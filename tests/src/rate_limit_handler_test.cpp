/*
 * Checks how log warnings about rate limits turn into a short console notice. The matching
 * function is first tried alone on a logger name and a message, and then the handler is attached
 * as a log sink and driven through real loggers. Sinks and threshold are shared by the whole
 * process, so the fixture sets them before a test and resets them after it.
 */
#include "src/ui/rate_limit_handler.hpp"

#include <gtest/gtest.h>

#include <sstream>

namespace {

using gravlin::ui::rate_limit_notice;

TEST(RateLimitNotice, MatchesRetryWarningsThatNameAWait) {
    struct Row {
        const char* name;
        const char* logger;
        const char* message;
        std::optional<std::string> notice;
    };
    // A notice needs three things: a rate limit phrase or 429, a retry word, and a number with a
    // unit of seconds. The number is kept as written, so "1.50s" gives "1.50". The last four rows
    // each lack one of these.
    const Row rows[] = {
        {"rest client", "corvane.http", "We are being rate limited. Retrying in 1.50s (bucket abc)",
         "corvane API rate limit: will retry after 1.50"},
        {"429 with seconds", "discord.http", "Got 429, will retry in 2 seconds", "discord API rate limit: will retry after 2"},
        {"case-insensitive", "Discord.Gateway", "RATE LIMIT hit, RETRY IN 3 Second", "discord API rate limit: will retry after 3"},
        {"blank before unit", "corvane.gateway", "rate limit: retry in 0.5 s", "corvane API rate limit: will retry after 0.5"},
        {"other logger names corvane", "src.x", "rate limit, retry in 4s", "corvane API rate limit: will retry after 4"},
        {"no retry word", "corvane.http", "rate limited for 5s", std::nullopt},
        {"neither limit nor 429", "corvane.http", "retry in 5s after a reset", std::nullopt},
        {"no wait", "corvane.http", "rate limit reached, will retry later", std::nullopt},
        {"no unit", "corvane.http", "rate limit reached, retry in 5", std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(rate_limit_notice(row.logger, row.message), row.notice);
    }
}

class RateLimitSink : public ::testing::Test {
protected:
    void SetUp() override {
        net::log::reset_sinks();
        net::log::set_threshold(net::log::Level::INFO);
        // One handler serves both subtrees, so its memory of the last notice spans them.
        net::log::attach("discord", handler);
        net::log::attach("corvane", handler);
    }
    void TearDown() override {
        net::log::reset_sinks();
        net::log::set_threshold(net::log::Level::WARNING);
    }
    std::istringstream in;
    std::ostringstream out;
    gravlin::ui::Console console{in, out};
    // The order of these members matters: the console is built on the streams and the handler on
    // the console.
    std::shared_ptr<gravlin::ui::RateLimitHandler> handler = std::make_shared<gravlin::ui::RateLimitHandler>(console);
};

// The carriage return lets the next notice overwrite this one, and the three blanks cover
// leftovers: "2" is three characters shorter than "1.50".
TEST_F(RateLimitSink, PrintsEachDistinctNoticeOnceEndingInACarriageReturn) {
    auto& http = net::log::get("corvane.http");
    http.warning("Rate limited, retry in {}s", "1.50");
    http.warning("Rate limited, retry in {}s", "1.50");
    EXPECT_EQ(out.str(), "corvane API rate limit: will retry after 1.50   \r");

    // A notice is dropped only if it equals the one just before it, so the first text prints again
    // once another has come between.
    net::log::get("discord.http").warning("rate limit, retry in 2s");
    http.warning("Rate limited, retry in {}s", "1.50");
    EXPECT_EQ(out.str(),
              "corvane API rate limit: will retry after 1.50   \r"
              "discord API rate limit: will retry after 2   \r"
              "corvane API rate limit: will retry after 1.50   \r");

    // Loggers outside the two subtrees never reach the handler.
    net::log::get("src.core.engine").warning("rate limit, retry in 9s");
    EXPECT_EQ(handler->last_message(), "corvane API rate limit: will retry after 1.50");
}

}  // namespace
