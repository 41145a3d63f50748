// A reply nested deeper than any real one is refused before it is parsed: copying or printing
// it would recurse once per level. Served over a real socket.
#include "discord/http.hpp"

#include <gtest/gtest.h>

#include <string>

#include "discord/errors.hpp"
#include "net/json_bounds.hpp"
#include "support/step_fault_server.hpp"

namespace discord {
namespace {

using testing_support::StepFaultServer;

// An object `levels` deep in all: a member holding levels - 1 arrays.
std::string reply_nested(std::size_t levels) {
    return R"({"id":"5","x":)" + std::string(levels - 1, '[') + std::string(levels - 1, ']') + "}";
}

TEST(DeepReply, RefusedPastTheBoundWithAClearText) {
    struct Row {
        const char* name;
        int status;
        std::size_t levels;
        const char* error;  // a part of the failure's text; empty when the reply is taken
    };
    const Row rows[] = {
        {"as deep as the bound: taken", 200, net::MAX_JSON_DEPTH, ""},
        {"one level deeper: refused", 200, net::MAX_JSON_DEPTH + 1,
         "Discord's reply to GET /channels/{channel_id} is nested too deeply (more than 512 levels) to be read"},
        {"a crash's depth: refused", 200, 60000, "is nested too deeply"},
        {"an error reply that deep still fails by its status", 404, 60000, "404 Not Found"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        StepFaultServer server({row.status, {}, reply_nested(row.levels)});
        Endpoints e;
        e.api = server.base_url() + "/api/v10";
        HTTPClient http(e);
        http.set_token("deep-token");
        const Route channel{"GET", "/channels/{channel_id}", {{"channel_id", 5}}};
        try {
            const auto reply = net::run(net::with_timeout(http.request(channel), net::Duration(60.0)));
            EXPECT_STREQ(row.error, "");
            EXPECT_EQ(reply["id"], "5");
        } catch (const DiscordException& e) {
            EXPECT_NE(std::string(e.what()).find(row.error), std::string::npos) << e.what();
            EXPECT_STRNE(row.error, "");
        }
    }
}

}  // namespace
}  // namespace discord
