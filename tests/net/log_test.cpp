/*
 * Follows a record from a named logger to what a sink receives: threshold, routing by logger name,
 * redaction of registered secrets, then escaping of control characters. Sinks and threshold are
 * global state, so the fixture resets both around its tests, and a capturing sink turns records
 * into `logger|message` strings for comparison. Line formatting and level names are checked
 * directly, without a sink.
 */
#include "net/log.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace {

using net::log::Level;

struct Captured : net::log::Sink {
    std::vector<std::string> lines;
    // Copies both parts into an owned string, so the lines stay usable after the record is gone.
    void write(const net::log::Record& r) override {
        lines.push_back(std::string(r.logger) + "|" + std::string(r.message));
    }
};

class LogTest : public ::testing::Test {
protected:
    void SetUp() override {
        net::log::reset_sinks();
        // The tests log at debug and info too, which a higher threshold would drop before the
        // sink.
        net::log::set_threshold(Level::DEBUG);
    }
    // Runs after a failed ASSERT as well, so a later test does not inherit a sink or the DEBUG
    // threshold.
    void TearDown() override {
        net::log::reset_sinks();
        net::log::set_threshold(Level::WARNING);
    }
};

TEST(LogFormat, MillisecondsHaveNoLeadingZeros) {
    std::tm tm{};
    tm.tm_year = 126;
    tm.tm_mon = 0;
    tm.tm_mday = 2;
    tm.tm_hour = 14;
    tm.tm_min = 3;
    tm.tm_sec = 7;
    // mktime reads the fields as local time, and a negative value lets it work out whether
    // daylight saving applies. The expected 14:03:07 therefore does not depend on the machine's
    // time zone.
    tm.tm_isdst = -1;
    auto base = std::chrono::system_clock::from_time_t(std::mktime(&tm));
    // The part after the comma is a count of milliseconds, not a decimal fraction: 5 ms is `,5`,
    // not `,005`.
    struct Row { int ms; const char* want; };
    for (auto [ms, want] : {Row{5, "14:03:07,5 corvane.http WARNING hi"}, Row{0, "14:03:07,0 corvane.http WARNING hi"},
                            Row{999, "14:03:07,999 corvane.http WARNING hi"}}) {
        net::log::Record r{"corvane.http", Level::WARNING, "hi", base + std::chrono::milliseconds(ms)};
        EXPECT_EQ(net::log::format_line(r), want);
    }
}

TEST(LogLevels, NamesParseCaseInsensitivelyWithAliases) {
    struct Row { const char* in; std::optional<Level> want; };
    for (auto [in, want] : {Row{"debug", Level::DEBUG}, Row{"Info", Level::INFO}, Row{"WARN", Level::WARNING},
                            Row{"fatal", Level::CRITICAL}, Row{"NOTSET", Level::NOTSET}, Row{"VERBOSE", std::nullopt}}) {
        SCOPED_TRACE(in);
        EXPECT_EQ(net::log::parse_level(in), want);
    }
}

TEST_F(LogTest, AttachedSinkSeesItsSubtreeOnlyAndThresholdApplies) {
    auto sink = std::make_shared<Captured>();
    net::log::attach("corvane", sink);
    net::log::get("corvane.http").warning("a {}", 1);
    net::log::get("corvane").info("b");
    // Shares the prefix "corvane" but has no dot after it, so it is a different tree and must not
    // match.
    net::log::get("corvaneX").warning("not mine");
    net::log::get("discord").warning("other tree");
    // Raised after the sink was attached: the next warning belongs to the subtree and is still
    // dropped.
    net::log::set_threshold(Level::ERROR);
    net::log::get("corvane.gateway").warning("below threshold");
    EXPECT_EQ(sink->lines, (std::vector<std::string>{"corvane.http|a 1", "corvane|b"}));
}

TEST_F(LogTest, RegisteredSecretsNeverReachASink) {
    auto sink = std::make_shared<Captured>();
    net::log::add_sink(sink);
    net::log::add_secret("s3cr3t-token");
    net::log::get("corvane.http").debug("Authorization: Bot s3cr3t-token and s3cr3t-token");
    ASSERT_EQ(sink->lines.size(), 1u);
    EXPECT_EQ(sink->lines[0], "corvane.http|Authorization: Bot [REDACTED] and [REDACTED]");
}

// Text from the services reaches the log: it must not split a record into several lines (one
// of which could pass for an ERROR record) nor carry terminal escapes into `tail -f`.
TEST_F(LogTest, ControlCharactersAndLineBreaksAreEscapedSoOneRecordIsOneLine) {
    struct Row {
        const char* name;
        std::string message;
        std::string logged;
    };
    const Row rows[] = {
        {"plain text and UTF-8 stay", "Thread \"Ünïcödé 🎉\" C:\\path", "Thread \"Ünïcödé 🎉\" C:\\path"},
        {"a forged record", "name\n12:00:00,1 corvane.http ERROR forged", "name\\n12:00:00,1 corvane.http ERROR forged"},
        {"carriage return and tab", "a\r\nb\tc", "a\\r\\nb\\tc"},
        {"terminal escape", "\x1b]0;pwned\x07\x1b[2J", "\\x1b]0;pwned\\x07\\x1b[2J"},
        {"NUL and DEL", std::string("a\0b\x7f", 4), "a\\x00b\\x7f"},
        {"C1 control and next line", "\xc2\x9b" "31m \xc2\x85", "\\u009b31m \\u0085"},
        {"line and paragraph separators", "a\xe2\x80\xa8" "b\xe2\x80\xa9", "a\\u2028b\\u2029"},
        {"bytes that are not UTF-8", "\x9b" "31m \xff \xc0\xaf \xe2\x80", "\\x9b31m \\xff \\xc0\\xaf \\xe2\\x80"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto sink = std::make_shared<Captured>();
        net::log::add_sink(sink);
        // The message goes in as an argument, not as the format string, so braces in it would not
        // be read as placeholders.
        net::log::get("src.engine").warning("{}", row.message);
        net::log::reset_sinks();
        ASSERT_EQ(sink->lines.size(), 1u);
        EXPECT_EQ(sink->lines[0], "src.engine|" + row.logged);
    }
}

// Redaction has to come first: escaping can change the bytes of a secret, which would then no
// longer match. Here the line break touches both occurrences, and both must still be found.
TEST_F(LogTest, SecretsAreRedactedBeforeTheTextIsEscaped) {
    auto sink = std::make_shared<Captured>();
    net::log::add_sink(sink);
    net::log::add_secret("tok-3sc4pe-secret");
    net::log::get("corvane.http").error("Bot tok-3sc4pe-secret\nBot tok-3sc4pe-secret");
    ASSERT_EQ(sink->lines.size(), 1u);
    EXPECT_EQ(sink->lines[0], "corvane.http|Bot [REDACTED]\\nBot [REDACTED]");
}

}  // namespace
