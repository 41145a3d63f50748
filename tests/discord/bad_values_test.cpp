// A value Discord should never send fails the element it is in, with an error text that stays
// short: never a conversion the language leaves undefined, never a crash while the text is made.
#include "discord/models/json_member.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "discord/errors.hpp"
#include "discord/models/channel.hpp"
#include "discord/models/embed.hpp"
#include "discord/models/message.hpp"
#include "discord/models/role.hpp"

namespace {

using nlohmann::json;

const discord::Endpoints BAD_VALUE_ENDPOINTS{"http://api.test/api/v10", "http://cdn.test", "http://media.test"};

// `levels` arrays, one inside the other, around 1: parsed from text, since building it with
// the library's constructors copies it once per level.
std::string arrays_nested(std::size_t levels) { return std::string(levels, '[') + "1" + std::string(levels, ']'); }

std::string message_with_members(const std::string& members) {
    return R"({"id": "5", "channel_id": "6", "author": {"id": "7", "username": "a"}, "content": "", )"
           R"("timestamp": "2024-01-01T00:00:00.000000+00:00")" +
           members + "}";
}

TEST(BadValues, EachFailsItsElementWithAShortText) {
    struct Row {
        const char* name;
        std::string data;
        std::function<void(const json&)> parse;
    };
    const auto message = [](const json& d) { (void)discord::Message::from_data(d, BAD_VALUE_ENDPOINTS); };
    const auto channel = [](const json& d) { (void)discord::Channel::from_data(d); };
    const auto role = [](const json& d) { (void)discord::Role::from_data(d, 9); };
    // A message leaves out an embed it cannot read; the embed itself fails.
    const auto embed = [](const json& d) { (void)discord::Embed::from_data(d); };
    // Deep enough to overflow any thread's stack if the value were printed recursively.
    const std::string deep = arrays_nested(100000);
    const Row rows[] = {
        {"a message type of 1e300", message_with_members(R"(, "type": 1e300)"), message},
        {"an attachment size of 1e20", message_with_members(R"(, "attachments": [{"id": "8", "size": 1e20}])"), message},
        {"a negative attachment size", message_with_members(R"(, "attachments": [{"id": "8", "size": -1}])"), message},
        {"a channel type of -1e300", R"({"id": "1", "type": -1e300})", channel},
        {"a channel type of infinity's neighbour", R"({"id": "1", "type": 1.7976931348623157e308})", channel},
        {"a role position past an int", R"({"id": "1", "position": 4294967296})", role},
        {"a role colour of 3e9", R"({"id": "1", "color": 3e9})", role},
        {"a voice channel's bitrate of 1e300", R"({"id": "1", "bitrate": 1e300})", channel},
        {"a voice channel's user limit of -1e300", R"({"id": "1", "user_limit": -1e300})", channel},
        {"an embed colour of 1e300", R"({"color": 1e300})", embed},
        {"an overwrite type of 1e300", R"({"id": "1", "permission_overwrites": [{"id": "2", "type": 1e300}]})", channel},
        {"an id nested 100000 levels deep", R"({"id": )" + deep + "}", channel},
        {"permission bits nested 100000 levels deep",
         R"({"id": "1", "permission_overwrites": [{"id": "2", "allow": )" + deep + "}]}", channel},
        {"a long text where an id belongs", R"({"id": ")" + std::string(100000, '9') + "x\"}", channel},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const json data = json::parse(row.data);
        try {
            row.parse(data);
            ADD_FAILURE() << "no failure";
        } catch (const discord::DiscordException& e) {
            EXPECT_LT(std::string(e.what()).size(), 200U) << e.what();
        }
    }
}

// Numbers the member's type holds still read, a fraction cut off as before; the elements the
// rows above spoil read when nothing is spoilt.
TEST(BadValues, NumbersWithinRangeStillRead) {
    EXPECT_NO_THROW((void)discord::Message::from_data(json::parse(message_with_members(R"(, "type": 19.0)")),
                                                      BAD_VALUE_ENDPOINTS));
    EXPECT_NO_THROW((void)discord::Channel::from_data(
        json::parse(R"({"id": "1", "type": 2, "bitrate": 64000, "user_limit": 0, "permission_overwrites": [{"id": "2"}]})")));
    EXPECT_NO_THROW((void)discord::Role::from_data(json::parse(R"({"id": "1", "position": 3, "color": 255})"), 9));
    EXPECT_NO_THROW((void)discord::Embed::from_data(json::parse(R"({"color": 16777215})")));
    const json data = json::parse(R"({"a": 2.9, "b": -2147483648, "c": 18446744073709551615, "d": 0.0})");
    EXPECT_EQ(discord::member_or(data, "a", 0), 2);
    EXPECT_EQ(discord::member_or(data, "b", 0), -2147483648);
    EXPECT_EQ(discord::member_or(data, "c", std::uint64_t{0}), 18446744073709551615ULL);
    EXPECT_EQ(discord::member_or(data, "d", std::uint64_t{7}), 0U);
}

}  // namespace
