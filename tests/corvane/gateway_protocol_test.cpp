/*
 * Pins the numbers, names and JSON text of the gateway protocol layer: intent bit sets, close
 * codes, opcodes and the payload around a frame. Payload rows go out through encode and back in
 * through decode, so for these shapes the two must stay exact inverses, down to key order.
 * Malformed input has to surface as std::invalid_argument. The tests share no state, so their
 * order does not matter.
 */
#include "corvane/gateway_payload.hpp"

#include <gtest/gtest.h>

#include "corvane/gateway_enums.hpp"

namespace corvane {
namespace {

TEST(Intents, ConstructorsAndBitOperations) {
    EXPECT_EQ(Intents::all().value(), 65535u);
    EXPECT_EQ(Intents::default_().value(), 32509u);
    EXPECT_EQ(Intents::none().value(), 0u);
    EXPECT_FALSE(Intents::default_().has(Intents::MESSAGE_CONTENT));
    EXPECT_FALSE(Intents::default_().has(Intents::GUILD_MEMBERS));
    EXPECT_FALSE(Intents::default_().has(Intents::GUILD_PRESENCES));

    Intents i = Intents::default_() | Intents::MESSAGE_CONTENT;
    EXPECT_TRUE(i.has(Intents::MESSAGE_CONTENT));
    EXPECT_EQ((i & Intents(Intents::MESSAGE_CONTENT)).value(), 32768u);
    // The default set lacks 65535 - 32509 = 33026, which is 32768 for MESSAGE_CONTENT plus 258 for
    // the other two. Adding the three back must therefore give all().
    EXPECT_EQ((Intents::default_() | Intents::GUILD_MEMBERS | Intents::GUILD_PRESENCES | Intents::MESSAGE_CONTENT),
              Intents::all());
    EXPECT_EQ(Intents::all().to_string(), "<Intents value=65535>");
}

TEST(GatewayCloseCode, ReconnectVerdictsAndNames) {
    for (int code : {4004, 4010, 4011, 4012, 4013, 4014}) {
        SCOPED_TRACE(code);
        // Stops here on an empty optional, since the next line dereferences the result.
        ASSERT_TRUE(close_code_from_int(code));
        EXPECT_FALSE(is_reconnectable(*close_code_from_int(code)));
    }
    for (int code : {4000, 4001, 4002, 4003, 4005, 4007, 4008, 4009}) {
        SCOPED_TRACE(code);
        ASSERT_TRUE(close_code_from_int(code));
        EXPECT_TRUE(is_reconnectable(*close_code_from_int(code)));
    }
    // 4006 lies between known codes yet has no entry, so a plain range check would not be enough.
    for (int code : {4006, 1000, 4015, 0}) {
        SCOPED_TRACE(code);
        EXPECT_FALSE(close_code_from_int(code));
    }
    EXPECT_EQ(close_code_name(GatewayCloseCode::AUTHENTICATION_FAILED), "AUTHENTICATION_FAILED");
    EXPECT_EQ(opcode_name(11), "HEARTBEAT_ACK");
    EXPECT_EQ(opcode_name(5), "");
}

TEST(GatewayPayload, EncodeWritesSAndTOnlyWhenPresentInMemberOrder) {
    struct Row {
        const char* name;
        GatewayPayload p;
        const char* want;
    };
    const Row rows[] = {
        {"null data", {1, nullptr, std::nullopt, std::nullopt}, R"({"op":1,"d":null})"},
        {"dispatch", {0, Json{{"a", 1}}, 7, "READY"}, R"({"op":0,"d":{"a":1},"s":7,"t":"READY"})"},
        {"only t", {0, 5, std::nullopt, "X"}, R"({"op":0,"d":5,"t":"X"})"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Comparing text fixes the key order op, d, s, t. A null d is still written, while an
        // absent s or t leaves no key.
        EXPECT_EQ(row.p.encode(), row.want);
        EXPECT_EQ(GatewayPayload::decode(row.want), row.p);
    }
}

TEST(GatewayPayload, DecodeDefaultsAndRejections) {
    auto p = GatewayPayload::decode(R"({"op":11})");
    EXPECT_EQ(p.op, 11);
    EXPECT_TRUE(p.d.is_null());
    EXPECT_FALSE(p.s);
    EXPECT_FALSE(p.t);

    // An explicit null reads the same as a missing key, and the keys need not come in the
    // encoder's order.
    auto q = GatewayPayload::decode(R"({"t":null,"s":null,"op":0,"d":{}})");
    EXPECT_FALSE(q.s);
    EXPECT_FALSE(q.t);

    // In turn: no JSON at all, an array instead of an object, no op, op as text, and empty input.
    for (const char* bad : {"not json", "[1,2]", R"({"d":1})", R"({"op":"1"})", ""}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW((void)GatewayPayload::decode(bad), std::invalid_argument);
    }
    // A frame nested past any real one is refused unread; the session copies "d" onwards.
    const std::string deep = R"({"op":0,"d":)" + std::string(600, '[') + std::string(600, ']') + "}";
    EXPECT_THROW((void)GatewayPayload::decode(deep), std::invalid_argument);
}

TEST(GatewayPayload, TextFormNamesOpcodeAndNeverShowsData) {
    GatewayPayload identify{2, Json{{"token", "sekrit-token"}}, std::nullopt, std::nullopt};
    EXPECT_EQ(identify.to_string(), "<GatewayPayload op=IDENTIFY t=None s=None>");
    GatewayPayload ready{0, Json{{"x", 1}}, 42, "READY"};
    EXPECT_EQ(ready.to_string(), "<GatewayPayload op=DISPATCH t='READY' s=42>");
    GatewayPayload unknown{5, nullptr, std::nullopt, std::nullopt};
    // An opcode for which opcode_name gives an empty string is printed as its number.
    EXPECT_EQ(unknown.to_string(), "<GatewayPayload op=5 t=None s=None>");
    std::ostringstream os;
    os << identify;
    EXPECT_EQ(os.str().find("sekrit"), std::string::npos);
}

}  // namespace
}  // namespace corvane
