/*
 * Checks that permission_names lists the set bits of a 64-bit value from the lowest up, joined by
 * commas, with "bit N" where a bit has no name.
 */
#include "src/core/permission_names.hpp"

#include <gtest/gtest.h>

namespace {

TEST(PermissionNames, NamesEachSetBitLowestFirst) {
    struct Row {
        const char* name;
        std::uint64_t bits;
        const char* names;
    };
    // Bits above 30 need 1ULL, since a shifted int has no room for them.
    const Row rows[] = {
        {"no bits", 0, ""},
        {"Administrator", 8, "Administrator"},
        {"two bits, lowest first", (1ULL << 28) | 8, "Administrator, Manage Roles"},
        {"the highest named bit", 1ULL << 50, "Use External Apps"},
        {"a bit without a name", 1ULL << 47, "bit 47"},
        {"the top bit", 1ULL << 63, "bit 63"},
        {"the first bit", 1, "Create Invite"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(gravlin::permission_names(row.bits), row.names);
    }
}

}  // namespace
