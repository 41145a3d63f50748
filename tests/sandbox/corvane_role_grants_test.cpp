// The stand-in refuses to let the bot give a role a permission it does not hold itself, as the
// real service does; the tool's retry with fewer bits depends on that refusal looking real.
#include <gtest/gtest.h>

#include "net/async.hpp"
#include "sandbox/corvane/service.hpp"
#include "sandbox/support/corvane_api.hpp"

namespace corvane_sandbox_test {
namespace {

using sandbox::corvane::Seed;
using sandbox::corvane::Service;

// The seed edits below go to guilds[0] while the service is asked by this id, so it has to be the
// id of the sample's first guild.
const std::string GRANTS_GUILD = "1190000000000000001";
// Put in as owner in the rows where the bot must not own the community; left as owner, the bot
// could grant anything and no row would see a 403.
const std::string GRANTS_OWNER = "1180000000000000002";

struct GrantRow {
    const char* name;
    bool bot_owns;                       // the bot is the community's owner
    std::vector<std::string> bot_roles;  // the sample's role names the bot holds
    // Also decides the path: PATCH appends the id of the "Regular" role, POST stays on the role
    // collection.
    const char* method;                  // POST creates, PATCH edits the "Regular" role
    Json body;
    int status;
};

// The two "Roler" rows differ by a single bit: 268435472 is 268435456 + 16, so the same "Keeper"
// role covers the first request and falls one bit short on the second. The rows with no bot roles
// leave only what @everyone grants, which is enough for 1024 but not for 8.
std::vector<GrantRow> grant_rows() {
    const Json admin{{"name", "Sailor"}, {"permissions", "8"}};
    return {
        {"the owner grants anything", true, {}, "POST", admin, 200},
        {"a role with Administrator grants anything", false, {"Quillet"}, "POST", admin, 200},
        {"@everyone's own bits", false, {}, "POST", Json{{"name", "Reader"}, {"permissions", "1024"}}, 200},
        {"Administrator beyond the bot's roles", false, {"Keeper"}, "POST", admin, 403},
        {"one bit of the bot's role", false, {"Keeper"}, "POST",
         Json{{"name", "Roler"}, {"permissions", "268435456"}}, 200},
        {"one bit beyond the bot's role", false, {"Keeper"}, "POST",
         Json{{"name", "Roler"}, {"permissions", "268435472"}}, 403},
        {"no bits at all", false, {}, "POST", Json{{"name", "Plain"}}, 200},
        {"an edit adding a missing bit", false, {}, "PATCH", Json{{"permissions", "8"}}, 403},
        {"an edit leaving the bits alone", false, {}, "PATCH", Json{{"name", "Regulars"}}, 200},
    };
}

TEST(CorvaneRoleGrants, RefusesABitTheBotDoesNotHoldWithMissingPermissions) {
    for (const auto& row : grant_rows()) {
        SCOPED_TRACE(row.name);
        Json seed = Seed::load(GRAVLIN_SOURCE_DIR "/sandbox/seeds/corvane_sample.json").data;
        if (!row.bot_owns) seed["guilds"][0]["owner_id"] = GRANTS_OWNER;
        seed["guilds"][0]["bot_roles"] = row.bot_roles;
        // A fresh service for each row, so a role created or edited by one row cannot change the
        // role count or the bits the next one starts from.
        Service service(Seed::from_json(seed));
        service.start();
        std::string path = "/guilds/" + GRANTS_GUILD + "/roles";
        if (std::string(row.method) == "PATCH") {
            // Looked up by name because the path needs the id, giving
            // /guilds/<guild>/roles/<role>.
            for (const auto& role : service.roles(GRANTS_GUILD))
                if (role["name"] == "Regular") (path += '/') += role["id"].get<std::string>();
        }
        const std::size_t roles_before = service.roles(GRANTS_GUILD).size();
        // The closure is a temporary that lives until the end of this full expression, and
        // net::run finishes the coroutine within it, so the captured references stay valid. The
        // checks inside are EXPECT because ASSERT uses a plain return, which a coroutine does not
        // allow.
        net::run([&]() -> net::awaitable<void> {
            Api api(service);
            const Reply r = co_await api.call(row.method, path, row.body);
            EXPECT_EQ(r.status, row.status) << r.raw;
            if (row.status == 403) {
                EXPECT_EQ(r.body["code"], "MISSING_PERMISSIONS");
                EXPECT_EQ(r.body["message"], "Missing Permissions");
            }
        }());
        // One role more only for a POST that was accepted. A refused POST and both PATCH rows must
        // leave the count as it was, so a role stored before the refusal would show up here.
        const std::size_t created = std::string(row.method) == "POST" && row.status == 200 ? 1 : 0;
        EXPECT_EQ(service.roles(GRANTS_GUILD).size(), roles_before + created);
        // The status alone would not reveal an edit applied and then refused. The row asked for
        // "8", so reading "0" shows the role still has its seeded bits.
        if (std::string(row.method) == "PATCH" && row.status == 403) {
            for (const auto& role : service.roles(GRANTS_GUILD)) {
                if (role["name"] == "Regular") {
                    EXPECT_EQ(role["permissions"], "0") << "a refused edit changes nothing";
                }
            }
        }
        service.stop();
    }
}

}  // namespace
}  // namespace corvane_sandbox_test
