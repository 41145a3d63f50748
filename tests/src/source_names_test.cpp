// The names a history copy rewrites mentions with, as read from the source listings: the
// server's own role (@everyone) is among them however the listing gives it, and a mention of
// it pings nobody in the target.
#include "src/core/source_names.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr std::uint64_t SERVER = 1000;

discord::Role named_role(std::uint64_t id, std::string name) {
    discord::Role role;
    role.id = id;
    role.name = std::move(name);
    return role;
}

TEST(SourceNames, TheServersOwnRoleIsADefusedEveryone) {
    struct Row {
        const char* name;
        std::vector<discord::Role> roles;
    };
    const Row rows[] = {
        {"the listing leaves the default role out", {named_role(5, "Member")}},
        {"the listing names it @everyone", {named_role(5, "Member"), named_role(SERVER, "@everyone")}},
    };
    gravlin::MigrationState state;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const gravlin::TextContext context = gravlin::text_context_of(row.roles, {}, state, SERVER);
        EXPECT_EQ(gravlin::rewrite_mentions("<@&1000> and <@&5>", context), "@\u200deveryone and @Member");
    }
}

}  // namespace
