/*
 * Checks how a member's permission bits are worked out from a community's role list. Each case
 * hands held_permissions the roles, the community's id and a member as JSON, and compares the
 * joined 64-bit mask. The last test takes one step of that alone: permission_bits, which turns a
 * single JSON value into bits and gives 0 for what it cannot read. Nothing here needs a connection
 * or keeps state between cases.
 */
#include "src/corvane_bot/held_permissions.hpp"

#include <gtest/gtest.h>

namespace {

using Json = nlohmann::ordered_json;
using gravlin::held_permissions;

const std::string HELD_COMMUNITY = "500";

// @everyone (the community's id), the bot's own role, a role it does not have and one with
// Administrator.
const Json HELD_ROLES = Json::parse(R"([
    {"id": "500", "name": "@everyone", "permissions": "1024"},
    {"id": "501", "name": "bot", "permissions": "268435456"},
    {"id": "502", "name": "other", "permissions": "2048"},
    {"id": "503", "name": "admins", "permissions": "8"},
    {"id": "504", "name": "unreadable", "permissions": "lots"}])");

TEST(HeldPermissions, JoinsEveryoneAndTheMembersRolesAndAdministratorHoldsAll) {
    struct Row {
        const char* name;
        Json member;
        std::uint64_t held;
    };
    // Bits are joined with OR: 1024 and 268435456 give 268436480. Administrator is the exception,
    // since its bit 8 yields the full mask and not 1024 | 8 = 1032. Whatever cannot be read or
    // found leaves @everyone's 1024 standing.
    const Row rows[] = {
        {"no roles: @everyone's bits", Json::parse(R"({"roles": []})"), 1024},
        {"its role joins @everyone", Json::parse(R"({"roles": ["501"]})"), 1024 | 268435456},
        {"two roles join", Json::parse(R"({"roles": ["501", "502"]})"), 1024 | 268435456 | 2048},
        {"Administrator holds every bit", Json::parse(R"({"roles": ["503"]})"), ~0ULL},
        {"unreadable bits add none", Json::parse(R"({"roles": ["504"]})"), 1024},
        {"an unknown role id adds none", Json::parse(R"({"roles": ["999"]})"), 1024},
        {"a member without a role list", Json::object(), 1024},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(held_permissions(HELD_ROLES, HELD_COMMUNITY, row.member), row.held);
    }
}

TEST(HeldPermissions, TheEveryoneRoleIsFoundByTheCommunitysIdNotItsName) {
    // The names are set as a trap: picking the role by the name "@everyone" would take 600, whose
    // 8 is Administrator, and give every bit. Going by id 500 gives 16.
    const Json roles = Json::parse(R"([{"id": "500", "name": "everyone", "permissions": "16"},
                                       {"id": "600", "name": "@everyone", "permissions": "8"}])");
    EXPECT_EQ(held_permissions(roles, HELD_COMMUNITY, Json::parse(R"({"roles": []})")), 16u);
}

TEST(PermissionBits, ReadsDecimalTextAndNumbersAndNothingElse) {
    struct Row {
        const char* name;
        Json value;
        std::uint64_t bits;
    };
    // The first value is 2^50 + 8, so a read cut to 32 bits would leave just 8. A negative number
    // must give 0 and not wrap round to a huge mask, and "8x" must not count as its leading 8.
    const Row rows[] = {
        {"decimal text", "1125899906842632", 1125899906842632ULL},
        {"a number", 2048, 2048},
        {"a negative number", -8, 0},
        {"text with a sign", "-8", 0},
        {"text with a tail", "8x", 0},
        {"null", nullptr, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(gravlin::permission_bits(row.value), row.bits);
    }
}

}  // namespace
