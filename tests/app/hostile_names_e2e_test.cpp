// The real binary copying a server whose names were written to hurt: quotes, CR/LF, slashes,
// terminal escape sequences and 10,000 characters. Nothing from a service may drive the
// terminal or break a table's frame, and whatever the target accepts is created as named.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <set>

#include "support/child_process.hpp"
#include "support/copy_steps.hpp"
#include "support/screen_checks.hpp"
#include "support/stand_ins_thread.hpp"
#include "support/temp_dir.hpp"

namespace {

using Json = nlohmann::ordered_json;
using testing_support::EnvChanges;
using testing_support::PtySession;
using testing_support::StandInsSettings;
using testing_support::StandInsThread;
using testing_support::TempDir;
using testing_support::tool_path;

const std::string SERVER_NAME = "Evil \"Server\" \x1b]0;pwned\x07\x1b[2J\r\n/a/b";
const std::string COMMUNITY_NAME = "Harbour \x1b]0;t\x07\"Commons\"\r\n";
const std::string LONG_NAME(10000, 'w');
// Within the target's 100-character limit, so they must arrive exactly as written.
const std::vector<std::string> CHANNEL_NAMES = {
    "quote\"s 'n' /slash\\ \x1b[2J\x1b]0;title\x07",
    "line\r\nbreak: colon",
    "\x1b[31mred\x1b[0m \xf0\x9f\x98\x80 日本",
};
const std::vector<std::string> ROLE_NAMES = {
    "Role \"quoted\" \x1b[5mblink\r\nx/y",
    "\x1b]0;title\x07\xc2\x9b" "2J",  // a C1 CSI
};
const std::string STICKER_NAME = "wa\"ve\x1b[2J\r\n/";

StandInsSettings hostile() {
    StandInsSettings s;
    s.edit_source = [](Json& seed) {
        auto& g = seed["guilds"][0];
        g["name"] = SERVER_NAME;
        auto plain_channel = g["channels"][7];  // "no-category": a text channel without parent
        int n = 0;
        for (const auto& name : CHANNEL_NAMES) {
            auto ch = plain_channel;
            ch["id"] = std::to_string(1191168960364545000 + ++n);
            ch["name"] = name;
            g["channels"].push_back(ch);
        }
        // No 10,000-character channel: the target refuses it, and a refused channel ends the
        // structure copy by design. The long name rides on a role, whose failure is contained,
        // and shows in the structure table's cells through the console tests.

        auto member = g["roles"][2];
        for (const auto& name : ROLE_NAMES) {
            auto role = member;
            role["id"] = std::to_string(1191168935198721000 + ++n);
            role["name"] = name;
            g["roles"].push_back(role);
        }
        auto long_role = member;
        long_role["id"] = "1191168935198721099";
        long_role["name"] = LONG_NAME;
        g["roles"].push_back(long_role);

        g["emojis"][0]["name"] = "pa\x1b[2Jr\"ty";
        g["stickers"][0]["name"] = STICKER_NAME;
    };
    s.edit_target = [](Json& seed) { seed["guilds"][0]["name"] = COMMUNITY_NAME; };
    return s;
}

TEST(EndToEndHostileNames, NothingFromTheServicesReachesTheTerminalAndNamesArriveAsWritten) {
    StandInsThread services(hostile());
    TempDir dir;
    dir.write("config.yaml", services.config_yaml());
    {
        PtySession tool(tool_path(), dir.str(), services.env());
        ASSERT_NO_FATAL_FAILURE(testing_support::run_copy(tool, testing_support::full_copy()));
        const std::string& out = tool.output();
        EXPECT_EQ(out.find('\x1b'), std::string::npos) << "no escape at all without colour";
        EXPECT_EQ(testing_support::broken_table_rows(out), std::vector<std::string>{});
        EXPECT_NE(out.find("Discord Server: \"Evil \"Server\" ␛]0;pwned␇␛[2J  /a/b\""), std::string::npos) << out;
        EXPECT_NE(out.find("line  break: colon"), std::string::npos) << "a CR/LF in a cell shows as blanks";
    }

    const auto target = services.inspect([](sandbox::corvane::Service& s) {
        const auto g = s.guild_id();
        Json names{{"channels", Json::array()}, {"roles", Json::array()}, {"stickers", Json::array()}};
        for (const auto& c : s.channels(g)) names["channels"].push_back(c["name"]);
        for (const auto& r : s.roles(g)) names["roles"].push_back(r["name"]);
        for (const auto& st : s.stickers(g)) names["stickers"].push_back(st["name"]);
        names["guild"] = (*s.guild(g))["name"];
        return names;
    });
    auto has = [&](const char* kind, const std::string& name) {
        const auto& list = target[kind];
        return std::count(list.begin(), list.end(), Json(name));
    };
    for (const auto& name : CHANNEL_NAMES) EXPECT_EQ(has("channels", name), 1) << name << "\n" << target.dump();
    for (const auto& name : ROLE_NAMES) EXPECT_EQ(has("roles", name), 1) << name << "\n" << target.dump();
    EXPECT_EQ(has("stickers", STICKER_NAME), 1) << target.dump();
    EXPECT_EQ(target["guild"], SERVER_NAME);
    // The target refuses names over 100 characters; the tool reports it and goes on.
    EXPECT_EQ(has("roles", LONG_NAME), 0);
}

// On a colour terminal the kit's own escapes are the only ones: the hostile names shown in the
// header and in the structure table carry none of theirs.
TEST(EndToEndHostileNames, OnAColourTerminalOnlyTheKitsOwnEscapesAppear) {
    StandInsThread services(hostile());
    TempDir dir;
    dir.write("config.yaml", services.config_yaml());
    EnvChanges coloured = services.env();
    coloured["NO_COLOR"] = std::nullopt;
    PtySession tool(tool_path(), dir.str(), coloured);
    ASSERT_TRUE(tool.wait_for("Select an option")) << tool.output();
    tool.send("1\r");
    ASSERT_TRUE(tool.wait_for("(B) Back")) << tool.output();
    tool.send("B\r");
    ASSERT_TRUE(tool.wait_for("Select an option")) << tool.output();
    tool.send("q\r");
    EXPECT_EQ(tool.wait_exit(), 0);
    EXPECT_EQ(testing_support::foreign_escapes(tool.output()), std::vector<std::string>{});
    EXPECT_NE(tool.output().find("␛[31mred␛[0m"), std::string::npos) << tool.output();
    EXPECT_EQ(testing_support::broken_table_rows(tool.output()), std::vector<std::string>{});
}

}  // namespace
