/*
 * Checks in one table when is_private_channel() calls a channel private: the @everyone overwrite
 * of the channel decides, and the category's counts only if the channel has none.
 */
#include "src/core/channel_privacy.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using discord::OverwriteType;
using discord::PermissionOverwrite;
using Overwrites = std::vector<PermissionOverwrite>;

// @everyone is the role whose id equals the server's id, so an overwrite is for everyone only when
// both this id and the type ROLE match.
constexpr std::uint64_t SERVER = 900;
constexpr std::uint64_t ROLE = 930;

PermissionOverwrite everyone(std::string allow, std::string deny) {
    return {SERVER, OverwriteType::ROLE, std::move(allow), std::move(deny)};
}

TEST(ChannelPrivacy, EveryoneOverwriteOfTheChannelOrElseItsCategoryDecides) {
    struct Row {
        const char* name;
        Overwrites channel;
        Overwrites category;
        bool expected;
    };
    // 1024 is the view bit and 2048 the send bit, so 3072 denies both. Permission words are
    // decimal strings that may exceed 64 bits: 18446744073709552640 is 2^64 + 1024 and has the
    // view bit, 18446744073709551616 is 2^64 and has not. A neutral @everyone overwrite on the
    // channel still hides the category's denial, but one for another role does not.
    const std::vector<Row> rows{
        {"no overwrites anywhere", {}, {}, false},
        {"channel denies viewing", {everyone("0", "1024")}, {}, true},
        {"channel denies viewing among other bits", {everyone("0", "3072")}, {}, true},
        {"channel denies only sending", {everyone("0", "2048")}, {}, false},
        {"channel allows viewing", {everyone("1024", "0")}, {}, false},
        {"word beyond 64 bits with viewing denied", {everyone("0", "18446744073709552640")}, {}, true},
        {"word beyond 64 bits without it", {everyone("0", "18446744073709551616")}, {}, false},
        {"word that is not a number", {everyone("0", "view")}, {}, false},
        {"category denies, channel has none", {}, {everyone("0", "1024")}, true},
        {"category denies, channel allows", {everyone("1024", "0")}, {everyone("0", "1024")}, false},
        {"category denies, channel's own overwrite is neutral", {everyone("0", "0")}, {everyone("0", "1024")}, false},
        {"category allows, channel denies", {everyone("0", "1024")}, {everyone("1024", "0")}, true},
        {"another role denied viewing", {{ROLE, OverwriteType::ROLE, "0", "1024"}}, {}, false},
        {"member overwrite carrying the server id", {{SERVER, OverwriteType::MEMBER, "0", "1024"}}, {}, false},
        {"other role on the channel, category denies",
         {{ROLE, OverwriteType::ROLE, "1024", "0"}},
         {everyone("0", "1024")},
         true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(gravlin::is_private_channel(row.channel, row.category, SERVER), row.expected);
    }
}

}  // namespace
