/*
 * Checks how HTTP statuses become exceptions, and the texts callers see. One factory builds the
 * exception from the status and reply fields; the tests then look at its dynamic type, its text
 * and what it kept. The rest covers number formatting for retry times and the messages of the
 * gateway and login errors.
 */
#include "corvane/errors.hpp"

#include <gtest/gtest.h>

#include <typeinfo>

namespace corvane {
namespace {

using Json = nlohmann::ordered_json;

struct StatusCase {
    const char* name;
    int status;
    // A reference is enough here, since typeid objects live until the program ends.
    const std::type_info& type;
    const char* text;
};

TEST(HttpExceptionFromStatus, MapsEachStatusToItsTypeAndText) {
    const StatusCase cases[] = {
        {"400", 400, typeid(BadRequest), "400 CODE: msg"},
        {"401", 401, typeid(Unauthorized), "401 CODE: msg"},
        {"403", 403, typeid(Forbidden), "403 CODE: msg"},
        {"404", 404, typeid(NotFound), "404 CODE: msg"},
        {"418 has no type of its own", 418, typeid(HTTPException), "418 CODE: msg"},
        {"500 too", 500, typeid(HTTPException), "500 CODE: msg"},
        {"429 keeps only retry_after", 429, typeid(RateLimited), "429 RATE_LIMITED: Rate limited, retry after 2.5s"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The same arguments go to each status, including a retry time of 2.5, so the table shows
        // which of them a type uses: 404 gives "404 CODE: msg", while 429 ignores CODE and msg and
        // prints the 2.5.
        auto e = http_exception_from_status(c.status, "CODE", "msg", Json::array({"x"}), 2.5);
        EXPECT_EQ(typeid(*e), c.type);
        EXPECT_STREQ(e->what(), c.text);
        EXPECT_EQ(e->status, c.status);
        // raise() must throw the most derived type, or a caller catching NotFound never sees it.
        try {
            e->raise();
            ADD_FAILURE() << "raise returned";
        } catch (const HTTPException& thrown) {
            EXPECT_EQ(typeid(thrown), c.type);
        }
    }
}

TEST(HttpExceptionFromStatus, RateLimitedDropsReplyFieldsAndDefaultsToZero) {
    auto e = http_exception_from_status(429, "X", "y", Json::array({1}));
    // A reference cast throws std::bad_cast on a wrong type, so the test fails here instead of
    // reading through a null pointer.
    auto& rl = dynamic_cast<RateLimited&>(*e);
    EXPECT_EQ(rl.retry_after, 0.0);
    EXPECT_EQ(rl.code, "RATE_LIMITED");
    EXPECT_EQ(rl.message, "Rate limited, retry after 0.0s");
    EXPECT_EQ(rl.errors, Json::array());
}

TEST(HttpException, ErrorsAreKeptOrBecomeAnEmptyArray) {
    Json details = {{"name", {{"_errors", Json::array({{{"code", "BASE_TYPE_REQUIRED"}}})}}}};
    EXPECT_EQ(http_exception_from_status(400, "c", "m", details)->errors, details);
    // An empty object, a null and a missing argument all end up as an empty array, so code reading
    // errors meets one empty form.
    EXPECT_EQ(http_exception_from_status(400, "c", "m", Json::object())->errors, Json::array());
    EXPECT_EQ(http_exception_from_status(400, "c", "m", Json(nullptr))->errors, Json::array());
    EXPECT_EQ(http_exception_from_status(400, "c", "m")->errors, Json::array());
}

TEST(FormatSecondsExact, ShortestDecimalWithAPoint) {
    const std::pair<double, const char*> cases[] = {
        {0.0, "0.0"}, {2.5, "2.5"}, {1.0, "1.0"}, {0.1, "0.1"}, {12.345, "12.345"}, {100.0, "100.0"}, {0.001, "0.001"},
    };
    for (auto [value, text] : cases) EXPECT_EQ(format_seconds_exact(value), text) << value;
}

TEST(GatewayErrors, TextForms) {
    EXPECT_STREQ(SessionInvalid(true).what(), "Invalid session (resumable=True)");
    EXPECT_STREQ(SessionInvalid().what(), "Invalid session (resumable=False)");
    EXPECT_FALSE(SessionInvalid().resumable);
    EXPECT_STREQ(GatewayNotConnected("not connected").what(), "not connected");
    // Binding the temporary to a const reference keeps it alive to the end of the test, so the
    // text is read through the base class from a live object.
    const CorvaneException& root = LoginFailure("bad token");
    EXPECT_EQ(to_string(root), "bad token");
}

}  // namespace
}  // namespace corvane
