// A role the service refuses because it carries a bit the bot does not hold is made again with
// the bits the bot holds, and the writer says which bits it left out.
#include "src/corvane_bot/writer.hpp"

#include <gtest/gtest.h>

#include <sstream>

#include "support/stand_ins.hpp"
#include "src/ui/console.hpp"

namespace {

using gravlin::CorvaneWriter;
using net::awaitable;
using Json = nlohmann::ordered_json;
using namespace testing_support;

constexpr std::uint64_t GRANT_ADMINISTRATOR = 8, GRANT_VIEW = 1024, GRANT_MANAGE_ROLES = 1ULL << 28;

struct GrantRow {
    const char* name;
    std::uint64_t bot_role_bits;  // the bot's own role; @everyone holds the stand-in's default
    int injected_at;              // the role creation (1st, 2nd) refused with another 403; 0: none
    std::uint64_t wanted;
    std::vector<std::string> sent;  // the permissions of each role creation, in order
    bool created;
    std::uint64_t left_out;
};

// The community is not the bot's own: it holds @everyone's bits and those of its role.
sandbox::corvane::Seed target_with_bot_role(std::uint64_t bits) {
    auto seed = target_with();
    Json& g = seed.data["guilds"][0];
    g["owner_id"] = "1100000000000000002";
    g["roles"] = Json::array({Json{{"name", "writer-bot"}, {"managed", true}, {"permissions", std::to_string(bits)}}});
    g["bot_roles"] = Json::array({"writer-bot"});
    return seed;
}

TEST(WriterRoleGrant, ARefusedRoleIsMadeWithTheBitsTheBotHolds) {
    const std::string admin_and_view = std::to_string(GRANT_ADMINISTRATOR | GRANT_VIEW);
    const std::vector<GrantRow> rows = {
        {"Administrator alone becomes no bits", GRANT_MANAGE_ROLES, 0, GRANT_ADMINISTRATOR, {"8", "0"}, true, GRANT_ADMINISTRATOR},
        {"the held bits stay", GRANT_MANAGE_ROLES, 0, GRANT_ADMINISTRATOR | GRANT_VIEW | GRANT_MANAGE_ROLES,
         {std::to_string(GRANT_ADMINISTRATOR | GRANT_VIEW | GRANT_MANAGE_ROLES), std::to_string(GRANT_VIEW | GRANT_MANAGE_ROLES)}, true,
         GRANT_ADMINISTRATOR},
        {"bits the bot holds: one request", GRANT_MANAGE_ROLES, 0, GRANT_VIEW | GRANT_MANAGE_ROLES,
         {std::to_string(GRANT_VIEW | GRANT_MANAGE_ROLES)}, true, 0},
        {"a bot with Administrator grants it", GRANT_ADMINISTRATOR, 0, GRANT_ADMINISTRATOR, {"8"}, true, 0},
        {"a 403 of another kind is a failure, not retried", 0, 1, GRANT_ADMINISTRATOR | GRANT_VIEW, {admin_and_view},
         false, 0},
        {"a refused retry is a failure", 0, 2, GRANT_ADMINISTRATOR | GRANT_VIEW, {admin_and_view, "1024"}, false, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        StandIns services(small_source(), target_with_bot_role(row.bot_role_bits));
        if (row.injected_at > 0)
            services.corvane().faults().fail({1, "POST", "/guilds/{guild_id}/roles", row.injected_at}, 403);
        std::istringstream in;
        std::ostringstream out;
        gravlin::ui::Console console(in, out);
        CorvaneWriter w(CORVANE_TOKEN, COMMUNITY_ID, console);
        gravlin::Written<gravlin::CreatedRole> created;
        auto body = [&]() -> awaitable<void> {
            co_await w.start();
            created = co_await w.create_role("Admins", 0, false, false, std::to_string(row.wanted));
            co_await w.close();
        };
        net::run(body());

        std::vector<std::string> sent;
        for (const auto& r : services.corvane().requests().matching("POST", "/guilds/{guild_id}/roles"))
            sent.push_back(Json::parse(r.body).value("permissions", std::string("none")));
        EXPECT_EQ(sent, row.sent);
        EXPECT_EQ(created.made(), row.created);
        EXPECT_EQ(created ? created.value().permissions_left_out : 0, row.left_out);
        // The writer prints nothing either way: the engine tells the operator.
        EXPECT_EQ(out.str(), "");
        if (row.created) {
            EXPECT_FALSE(created.value().id.empty());
            EXPECT_TRUE(created.reason().empty()) << "a role made with fewer bits is no failure";
        } else {
            EXPECT_TRUE(created.reason().starts_with("403 ")) << created.reason();
        }
    }
}

}  // namespace
