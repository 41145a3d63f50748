// A reply nested deeper than any real one is refused before it is parsed: copying or printing
// it (an error's "errors" member is copied into the exception) would recurse once per level.
// Served over a real socket.
#include "corvane/http.hpp"

#include <gtest/gtest.h>

#include <string>

#include "corvane/errors.hpp"
#include "net/json_bounds.hpp"
#include "support/step_fault_server.hpp"

namespace corvane {
namespace {

using testing_support::StepFaultServer;

// An object `levels` deep in all: a member holding levels - 1 arrays.
std::string reply_nested(const char* member, std::size_t levels) {
    return std::string(R"({"id":"5",")") + member + R"(":)" + std::string(levels - 1, '[') +
           std::string(levels - 1, ']') + "}";
}

TEST(DeepReply, RefusedPastTheBoundWithAClearText) {
    struct Row {
        const char* name;
        int status;
        std::string body;
        const char* error;  // a part of the failure's text; empty when the reply is taken
    };
    const Row rows[] = {
        {"as deep as the bound: taken", 200, reply_nested("x", net::MAX_JSON_DEPTH), ""},
        {"one level deeper: refused", 200, reply_nested("x", net::MAX_JSON_DEPTH + 1),
         "is nested too deeply (more than 512 levels) to be read"},
        {"a crash's depth: refused", 200, reply_nested("x", 60000), "200 INVALID_JSON: Reply to GET "},
        {"an error reply whose errors nest that deep fails by its status", 404, reply_nested("errors", 60000),
         "404 UNKNOWN: Unknown error"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        StepFaultServer server({row.status, {}, row.body});
        HTTPClient http("deep-token", true, server.base_url() + "/v1");
        try {
            const Json reply = net::run(net::with_timeout(http.get_channel(5), net::Duration(60.0)));
            EXPECT_STREQ(row.error, "");
            EXPECT_EQ(reply["id"], "5");
        } catch (const HTTPException& e) {
            EXPECT_NE(std::string(e.what()).find(row.error), std::string::npos) << e.what();
            EXPECT_STRNE(row.error, "");
        }
    }
}

}  // namespace
}  // namespace corvane
