/*
 * Checks how channel permission overwrites are planned for the target and which id types a write
 * accepts. plan_overwrites turns an overwrite into a write for its mapped role or counts it as
 * left out, and target_everyone_role finds the id that the everyone overwrite goes to. The
 * static_asserts between the tests are checked at compile time, so a loosened id type stops the
 * build before a test can run.
 */
#include "src/core/permission_plan.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "src/corvane_bot/writer.hpp"
#include "support/scratch_dir.hpp"

namespace {

using discord::OverwriteType;
using discord::PermissionOverwrite;
using gravlin::ChannelId;
using gravlin::CorvaneWriter;
using gravlin::OverwriteId;
using gravlin::PermissionBits;

// In Discord the everyone role has the server's id, so a role overwrite with this id is the one
// for everyone.
constexpr std::uint64_t SERVER = 900;
constexpr std::uint64_t MAPPED_ROLE = 901;
constexpr std::uint64_t UNMAPPED_ROLE = 902;
constexpr std::uint64_t MEMBER = 903;

struct PlanRow {
    const char* name;
    PermissionOverwrite overwrite;
    std::optional<std::string> target_everyone;
    std::optional<std::string> target_id;  // the write planned, absent when none
    int unmapped_roles;
    int members;
};

// Allow and deny are different in every row, so a swap on the way shows.
TEST(PermissionPlanTest, EachOverwriteGoesToItsTargetRoleWithItsBitsOrIsCounted) {
    // Declared before the state, so it is destroyed after it.
    testing_support::ScratchDir dir;
    gravlin::MigrationState state;
    // The one role mapping there is; UNMAPPED_ROLE has none, so its overwrite is counted instead
    // of written.
    state.set_role_mapping(gravlin::SourceId(MAPPED_ROLE), gravlin::TargetId("1901"));
    // An everyone overwrite without a target role counts as an unmapped role, hence the 1 in that
    // row.
    const PlanRow rows[] = {
        {"mapped role", {MAPPED_ROLE, OverwriteType::ROLE, "1024", "2048"}, "1900", "1901", 0, 0},
        {"everyone goes to the target's everyone", {SERVER, OverwriteType::ROLE, "0", "1024"}, "1900", "1900", 0, 0},
        {"everyone without a target everyone", {SERVER, OverwriteType::ROLE, "0", "1024"}, std::nullopt, std::nullopt,
         1, 0},
        {"role not copied yet", {UNMAPPED_ROLE, OverwriteType::ROLE, "8", "16"}, "1900", std::nullopt, 1, 0},
        {"member overwrite", {MEMBER, OverwriteType::MEMBER, "8", "16"}, "1900", std::nullopt, 0, 1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto plan = gravlin::plan_overwrites({row.overwrite}, SERVER, row.target_everyone, state);
        EXPECT_EQ(plan.unmapped_roles, row.unmapped_roles);
        EXPECT_EQ(plan.members, row.members);
        if (!row.target_id) {
            EXPECT_TRUE(plan.writes.empty());
            // No write exists, so the checks below would index an empty list.
            continue;
        }
        // ASSERT ends the test on a wrong size, before writes[0] is read.
        ASSERT_EQ(plan.writes.size(), 1u);
        EXPECT_EQ(plan.writes[0].target_id.str(), *row.target_id);
        EXPECT_EQ(plan.writes[0].bits, (PermissionBits{.allow = row.overwrite.allow, .deny = row.overwrite.deny}));
    }
}

// The two ids of an overwrite write must not stand in for each other, nor plain text for
// either: a swap would set a role's overwrite on the wrong channel.
static_assert(!std::is_convertible_v<ChannelId, OverwriteId>);
static_assert(!std::is_convertible_v<OverwriteId, ChannelId>);
// is_convertible covers implicit conversion alone; this also rules out an explicit ChannelId built
// from an OverwriteId.
static_assert(!std::is_constructible_v<ChannelId, OverwriteId>);
static_assert(!std::is_constructible_v<OverwriteId, ChannelId>);
static_assert(!std::is_convertible_v<std::string, ChannelId>);
static_assert(!std::is_convertible_v<std::string, OverwriteId>);
static_assert(!std::is_convertible_v<std::string, PermissionBits>);
static_assert(!std::is_convertible_v<ChannelId, gravlin::SourceId>);
static_assert(!std::is_convertible_v<gravlin::TargetId, ChannelId>);

using SetOverwrite = net::awaitable<void> (CorvaneWriter::*)(ChannelId, OverwriteId, int, PermissionBits);
static_assert(std::is_invocable_v<SetOverwrite, CorvaneWriter&, ChannelId, OverwriteId, int, PermissionBits>);
// Swapping the two ids in a call must not compile.
static_assert(!std::is_invocable_v<SetOverwrite, CorvaneWriter&, OverwriteId, ChannelId, int, PermissionBits>);
static_assert(!std::is_invocable_v<SetOverwrite, CorvaneWriter&, std::string, std::string, int, PermissionBits>);
static_assert(
    !std::is_invocable_v<SetOverwrite, CorvaneWriter&, ChannelId, OverwriteId, int, std::string, std::string>);
// Ties the alias to the real method. Without it the checks above could describe a signature that
// set_permission_overwrite no longer has.
static_assert(std::is_same_v<decltype(&CorvaneWriter::set_permission_overwrite), SetOverwrite>);

// The community's @everyone role has the community's id, whatever it is called.
TEST(TargetEveryoneRole, IsTheRoleWithTheCommunitysIdThenTheOneNamedSo) {
    struct Row {
        const char* name;
        const char* roles;
        std::optional<std::string> everyone;
    };
    // Role 222 is taken by id even when a role named "@everyone" comes before it in the list, and
    // a numeric id matches the text "222".
    const std::vector<Row> rows{
        {"by id, named otherwise", R"([{"id": "5", "name": "Mods"}, {"id": "222", "name": "everyone"}])", "222"},
        {"the id wins over the name", R"([{"id": "6", "name": "@everyone"}, {"id": "222", "name": "all"}])", "222"},
        {"by name when no id matches", R"([{"id": "6", "name": "@everyone"}])", "6"},
        {"numeric id", R"([{"id": 222, "name": "x"}])", "222"},
        {"neither", R"([{"id": "6", "name": "Mods"}])", std::nullopt},
        {"not a list", R"({"id": "222"})", std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(gravlin::target_everyone_role(nlohmann::ordered_json::parse(row.roles), "222"), row.everyone);
    }
}

}  // namespace
