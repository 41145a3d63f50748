/*
 * Checks that the top-level header by itself makes the library's public names usable. Most of the
 * test happens at compile time: a missing name breaks the build, and the null pointers construct
 * nothing and are never dereferenced. Only the version, the title, the default intents value and
 * the snowflake conversion are evaluated when the test runs.
 */
#include "corvane/corvane.hpp"

#include <gtest/gtest.h>

namespace corvane {
namespace {

// The top-level header alone offers every name a library user needs.
TEST(LibraryHeader, OffersVersionAndNames) {
    EXPECT_EQ(version, "0.3.1");
    EXPECT_EQ(title, "corvanekit");
    [[maybe_unused]] Bot* bot = nullptr;
    [[maybe_unused]] Client* client = nullptr;
    [[maybe_unused]] Cog* cog = nullptr;
    [[maybe_unused]] File* file = nullptr;
    [[maybe_unused]] HTTPClient* http = nullptr;
    // GUILD_TEXT is used without a qualifier, unlike the gateway enumerators below, so callers
    // depend on it being visible directly in the namespace.
    [[maybe_unused]] ChannelType type = GUILD_TEXT;
    [[maybe_unused]] GatewayCloseCode close = GatewayCloseCode::UNKNOWN_ERROR;
    [[maybe_unused]] GatewayOpcode op = GatewayOpcode::HELLO;
    EXPECT_EQ(Intents::default_().value(), 32509u);
    [[maybe_unused]] BadRequest* a = nullptr;
    [[maybe_unused]] CorvaneException* b = nullptr;
    [[maybe_unused]] Forbidden* c = nullptr;
    [[maybe_unused]] GatewayException* d = nullptr;
    [[maybe_unused]] GatewayNotConnected* e = nullptr;
    [[maybe_unused]] HTTPException* f = nullptr;
    [[maybe_unused]] LoginFailure* g = nullptr;
    [[maybe_unused]] NotFound* h = nullptr;
    [[maybe_unused]] RateLimited* i = nullptr;
    [[maybe_unused]] Unauthorized* j = nullptr;
    [[maybe_unused]] Channel* k = nullptr;
    [[maybe_unused]] Embed* l = nullptr;
    [[maybe_unused]] Emoji* m = nullptr;
    [[maybe_unused]] Guild* n = nullptr;
    [[maybe_unused]] GuildMember* o = nullptr;
    [[maybe_unused]] Message* p = nullptr;
    [[maybe_unused]] User* q = nullptr;
    [[maybe_unused]] UserProfile* r = nullptr;
    [[maybe_unused]] Webhook* s = nullptr;
    // Both sides are the same call, so this shows that the function links and its result can be
    // compared, not which time it returns.
    EXPECT_EQ(snowflake_to_datetime(0), snowflake_to_datetime(0));
}

}  // namespace
}  // namespace corvane
