// The real binary against the stand-in services: roles with their permissions, the permission
// overwrites, emojis, stickers and metadata copied from the sample server, then wiped again
// through the danger zone.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/child_process.hpp"
#include "support/stand_ins_thread.hpp"
#include "support/temp_dir.hpp"

namespace {

using Json = nlohmann::ordered_json;
using testing_support::PtySession;
using testing_support::StandInsThread;
using testing_support::TempDir;
using testing_support::tool_path;

// One process does both halves: it copies in steps, each awaited by its closing message, and then
// wipes. The services are inspected between the halves and again after the exit.
TEST(EndToEndAssets, CopiesRolesPermissionsAndAssetsThenTheDangerZoneWipesThem) {
    StandInsThread services;
    TempDir dir;
    dir.write("config.yaml", services.config_yaml());
    PtySession tool(tool_path(), dir.str(), services.env());
    ASSERT_TRUE(tool.wait_for("(6) Configuration [VALID]")) << tool.output();

    // ASSERT_TRUE leaves only the lambda: when the prompt does not come, the key is not sent and
    // the failure is recorded, but the test body runs on.
    auto menu = [&](const char* key) {
        ASSERT_TRUE(tool.wait_for("Select an option")) << tool.output();
        tool.send(std::string(key) + "\r");
    };
    auto prompt = [&](const char* question, const char* key) {
        ASSERT_TRUE(tool.wait_for(question)) << tool.output();
        tool.send(std::string(key) + "\r");
    };

    menu("1");
    // An empty key sends a bare Enter, which is enough here to start the cloning.
    prompt("(B) Back", "");
    ASSERT_TRUE(tool.wait_for("Server Template cloned!")) << tool.output();
    menu("2");
    prompt("(B) Back", "1");
    ASSERT_TRUE(tool.wait_for("Role migration complete!")) << tool.output();
    menu("2");
    prompt("(B) Back", "2");
    prompt("(Y) Proceed with Permission synchronization", "");
    ASSERT_TRUE(tool.wait_for("Permission synchronization complete!")) << tool.output();
    menu("3");
    prompt("(3) Sync Emojis and Stickers", "3");
    ASSERT_TRUE(tool.wait_for("Migration complete!")) << tool.output();
    menu("4");
    prompt("(4) Sync Everything", "4");
    ASSERT_TRUE(tool.wait_for("Server Banner [DONE]")) << tool.output();

    // Returns one Json value, so the checks below work on a snapshot. The guild id is stored as
    // "everyone" because the @everyone role shares it.
    const auto copied = services.inspect([](sandbox::corvane::Service& s) {
        const auto g = s.guild_id();
        Json admin;
        for (const auto& r : s.roles(g))
            if (r["name"] == "Admin") admin = r;
        // value_or turns a missing staff-room into null, so the comparison below fails with a
        // message instead of reading an empty optional.
        return Json{{"staff", s.channel_named(g, "staff-room").value_or(Json())["permission_overwrites"]},
                    {"everyone", g},
                    {"admin", admin},
                    {"emojis", s.emojis(g).size()},
                    {"stickers", s.stickers(g).size()},
                    {"guild", *s.guild(g)}};
    });
    // The private channel stays private: @everyone may not view it, Admin may.
    EXPECT_EQ(copied["staff"], (Json::parse(R"([{"id": ")" + copied["everyone"].get<std::string>() +
                                            R"(", "type": 0, "allow": "0", "deny": "1024"},
                                               {"id": ")" + copied["admin"]["id"].get<std::string>() +
                                            R"(", "type": 0, "allow": "1024", "deny": "0"}])")));
    // Permission bits travel as decimal text, so the expected value is a string.
    EXPECT_EQ(copied["admin"]["permissions"], "268435480");
    EXPECT_EQ(copied["emojis"], 2 + 2);
    EXPECT_EQ(copied["stickers"], 1 + 3) << "the Lottie sticker has no image to copy";
    EXPECT_EQ(copied["guild"]["name"], "Gravlin Test Server");
    EXPECT_TRUE(copied["guild"]["banner"].is_string());

    // Each option starts again from the main menu and needs two confirmations; "Done." must appear
    // before the next round.
    for (const char* option : {"1", "3", "4"}) {
        menu("7");
        prompt("Select a Danger Zone option", option);
        prompt("Are you absolutely sure?", "y");
        prompt("Last chance", "y");
        ASSERT_TRUE(tool.wait_for("Done.")) << tool.output();
    }
    menu("q");
    // The exit comes before the last checks, so state.json is read when the tool can no longer
    // write it.
    EXPECT_EQ(tool.wait_exit(), 0);

    const auto left = services.inspect([](sandbox::corvane::Service& s) {
        const auto g = s.guild_id();
        Json roles = Json::array();
        for (const auto& r : s.roles(g)) roles.push_back(r["name"]);
        return Json{{"channels", s.channels(g).size()},
                    {"roles", roles},
                    {"emojis", s.emojis(g).size()},
                    {"stickers", s.stickers(g).size()}};
    });
    // ordered_json compares objects in key order, so these keys must follow the order used in the
    // snapshot. Two roles outlast the wipe.
    EXPECT_EQ(left, (Json{{"channels", 0}, {"roles", {"@everyone", "Quillet"}}, {"emojis", 0}, {"stickers", 0}}));
    // These id maps must be empty too; an entry left here would point at something the wipe has
    // deleted.
    const auto state = Json::parse(dir.read("state.json"));
    for (const char* map : {"channels", "categories", "roles", "emojis", "stickers"})
        EXPECT_TRUE(state[map].empty()) << map << ": " << state.dump();
}

}  // namespace
