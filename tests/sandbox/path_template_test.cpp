/*
 * Matches request paths against route templates and compares the whole result, parameters
 * included. Template and path must have the same number of segments; literals compare exactly, and
 * a placeholder takes one non-empty segment.
 */
#include "sandbox/path_template.hpp"

#include <gtest/gtest.h>

namespace sandbox {
namespace {

TEST(PathTemplate, MatchesSegmentBySegment) {
    struct Row {
        const char* name;
        const char* path_template;
        const char* path;
        // nullopt means no match, while an empty map is a match on a template without
        // placeholders, so the two must not be confused.
        std::optional<PathParams> expect;
    };
    // Splitting has to come before decoding: /guilds/a%2Fb is two segments, and the second decodes
    // to "a/b". Decoded first, it would be three segments and match nothing. A trailing or doubled
    // slash adds an empty segment, which makes the count differ or leaves a placeholder empty.
    const Row rows[] = {
        {"literal route", "/users/@me", "/users/@me", PathParams{}},
        {"one placeholder", "/channels/{channel_id}", "/channels/42", PathParams{{"channel_id", "42"}}},
        {"two placeholders", "/channels/{channel_id}/messages/{message_id}", "/channels/1/messages/2",
         PathParams{{"channel_id", "1"}, {"message_id", "2"}}},
        {"values are percent-decoded", "/channels/{channel_id}/messages/{message_id}/reactions/{emoji}",
         "/channels/1/messages/2/reactions/%F0%9F%91%8D",
         PathParams{{"channel_id", "1"}, {"message_id", "2"}, {"emoji", "\xF0\x9F\x91\x8D"}}},
        {"an encoded slash stays inside its segment", "/guilds/{guild_id}", "/guilds/a%2Fb",
         PathParams{{"guild_id", "a/b"}}},
        {"empty placeholder segment refused", "/channels/{channel_id}/messages", "/channels//messages", std::nullopt},
        {"trailing slash is another shape", "/users/@me", "/users/@me/", std::nullopt},
        {"doubled slash is another shape", "/guilds/{guild_id}/roles", "/guilds/1//roles", std::nullopt},
        {"literal differs", "/guilds/{guild_id}/roles", "/guilds/1/emojis", std::nullopt},
        {"too few segments", "/channels/{channel_id}/messages", "/channels/1", std::nullopt},
        {"too many segments", "/channels/{channel_id}", "/channels/1/messages", std::nullopt},
        {"literal is case-sensitive", "/users/@me", "/Users/@me", std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Comparing the optionals covers both a wrong match and wrong values.
        EXPECT_EQ(match_path_template(row.path_template, row.path), row.expect);
    }
}

}  // namespace
}  // namespace sandbox
