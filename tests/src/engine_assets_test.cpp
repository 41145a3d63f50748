// Roles with their permissions, channel permission overwrites, emojis, stickers, server
// metadata and the teardown operations of the engine, against both stand-in services.
#include "src/core/engine.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "support/engine_fixture.hpp"
#include "src/ui/console.hpp"

namespace {

using gravlin::MigrationEngine;
using gravlin::SourceId;
using gravlin::TargetId;
using net::awaitable;
using Json = nlohmann::ordered_json;
using namespace testing_support;

// The same ids as in the JSON of rich_source, here as numbers for SourceId; change both together.
constexpr std::uint64_t ADMIN = 930, MEMBER = 931, PARTY = 940, DANCE = 941, WAVE = 950, VECTOR = 951;
// The bit for viewing a channel. Permission sets travel as decimal strings in the JSON, so it is
// compared as text.
constexpr const char* VIEW = "1024";

// The small source plus roles with permission bits, two emojis, a PNG and a Lottie sticker (which
// has no image to download), an icon and an animated banner, a private channel visible to Admin
// only and a channel with a member overwrite.
Json rich_source() {
    Json source = small_source();
    // A reference into source: the edits below change the returned object directly.
    Json& g = source["guilds"][0];
    g["icon"] = "1c0n";
    // The a_ prefix is Discord's mark for an animated image, which is why the metadata test
    // expects a GIF.
    g["banner"] = "a_b4nner";
    // Admin's 1125899906842632 is 2^50 + 8, two separate bits: 8 is Administrator and 2^50 is Use
    // External Apps. The role copy reports only Admin and Member, so totals below are 2 and not 3.
    g["roles"] = Json::parse(R"([
        {"id": "900", "name": "@everyone", "permissions": "68672"},
        {"id": "930", "name": "Admin", "color": 15158332, "hoist": true, "permissions": "1125899906842632"},
        {"id": "931", "name": "Member", "mentionable": true, "permissions": "117824"}])");
    g["emojis"] = Json::parse(R"([{"id": "940", "name": "party"}, {"id": "941", "name": "dance", "animated": true}])");
    g["stickers"] = Json::parse(R"([{"id": "950", "name": "wave", "format_type": 1},
                                    {"id": "951", "name": "vector", "format_type": 3}])");
    // Type 0 names a role and type 1 a member. Denying 1024 to @everyone and allowing it to Admin
    // is what makes the channel private.
    g["channels"].push_back(Json::parse(R"({"id": "925", "type": 0, "name": "staff", "parent_id": "910",
        "permission_overwrites": [{"id": "900", "type": 0, "allow": "0", "deny": "1024"},
                                  {"id": "930", "type": 0, "allow": "1024", "deny": "0"}]})"));
    // One role and one member overwrite, so a sync has to write the first and count the second as
    // skipped.
    g["channels"].push_back(Json::parse(R"({"id": "926", "type": 0, "name": "open",
        "permission_overwrites": [{"id": "931", "type": 0, "allow": "2048", "deny": "0"},
                                  {"id": "701", "type": 1, "allow": "0", "deny": "2048"}]})"));
    source["users"] = Json::parse(R"([{"id": "701", "username": "someone"}])");
    return source;
}

// The target community with a managed bot role, an ordinary role and one emoji and sticker.
sandbox::corvane::Seed rich_target(Json channels = Json::array()) {
    auto seed = target_with(std::move(channels));
    Json& g = seed.data["guilds"][0];
    // Keeper must stay last, because the reconciliation test renames the last role, and the
    // managed role first, because target_without_administrator edits index 0.
    g["roles"] = Json::parse(R"([{"name": "writer-bot", "managed": true}, {"name": "Keeper"}])");
    // One emoji is there from the start, so copied ones begin at index 1 and add to a count of 1.
    g["emojis"] = Json::parse(R"([{"name": "harbour"}])");
    g["stickers"] = Json::parse(R"([{"name": "anchor"}])");
    return seed;
}

// Each helper opens the connections, runs one operation to its end and closes them again. The
// engine's state lives on between calls, so mappings made by one helper are there for the next;
// tests rely on this by calling structure, roles and permissions in turn.
class AssetsTest : public ::testing::Test, protected EngineOnStandIns {
protected:
    // Both seeds can be replaced by a derived fixture; the defaults give the full source and a
    // target open to the bot.
    explicit AssetsTest(Json source = rich_source(), sandbox::corvane::Seed target = rich_target())
        : EngineOnStandIns(std::move(source), std::move(target)) {}

    // Runs `body` with both connections open and the stop flag set.
    template <class F>
    void connected(F body) {
        // The base must be named: this member hides the base's function of the same name, so an
        // unqualified call with two arguments would not compile.
        EngineOnStandIns::connected(std::move(body), true);
    }

    // Returns one entry per progress call, in order. The callbacks write to a local by reference,
    // which works because connected finishes the run before it returns.
    std::vector<Report> copy_emojis(std::vector<std::string> kinds, bool force = false) {
        std::vector<Report> reports;
        connected([&](MigrationEngine& e) -> awaitable<void> {
            // Kept in a named variable because the callback is a coroutine lambda: its captures
            // live in the closure, which has to outlast each awaited call.
            MigrationEngine::KindProgress record = [&](std::string name, std::string kind, int current,
                                                       int total) -> awaitable<void> {
                reports.push_back({name, kind, current, total});
                co_return;
            };
            co_await e.migrate_emojis(record, kinds, force);
        });
        return reports;
    }

    std::vector<Report> copy_roles(bool force = false) {
        std::vector<Report> reports;
        connected([&](MigrationEngine& e) -> awaitable<void> {
            gravlin::ItemProgress record = [&](std::string name, int current, int total) -> awaitable<void> {
                reports.push_back({name, "", current, total});
                co_return;
            };
            // Reconciles first, so roles already in the target under the same name are mapped and
            // stale mappings dropped. The copy then handles only what is still unmapped, unless
            // force is set.
            co_await e.sync_roles_state();
            co_await e.migrate_roles(record, force);
        });
        return reports;
    }

    // Has to come before sync_permissions, which writes to the target channels made here.
    void copy_structure() {
        connected([](MigrationEngine& e) -> awaitable<void> { co_await e.migrate_channels(); });
    }

    // The summary line of the last permission copy (empty when it had nothing to do).
    std::string summary_;

    // Returns the label of each category and channel visited, also of those without overwrites.
    // The summary is replaced on each run, so a check on it always speaks of the latest one.
    std::vector<std::string> sync_permissions() {
        std::vector<std::string> labels;
        connected([&](MigrationEngine& e) -> awaitable<void> {
            gravlin::ItemProgress record = [&](std::string label, int, int) -> awaitable<void> {
                labels.push_back(label);
                co_return;
            };
            auto report = co_await e.sync_permissions(record);
            summary_ = report ? report->to_string() : std::string();
        });
        return labels;
    }

    // The first role of that name wins. A missing one is recorded as a failure but does not end
    // the test, and the caller gets null JSON.
    Json target_role(const std::string& name) {
        for (const auto& r : services_.corvane().roles(COMMUNITY_ID))
            if (r["name"] == name) return r;
        ADD_FAILURE() << "no target role " << name;
        return Json();
    }

    Json overwrites_of(const std::string& channel) { return services_.target_channel(channel)["permission_overwrites"]; }
};

TEST_F(AssetsTest, MetadataRunsNameIconBannerInThatOrderAndSendsTheAnimatedBannerAsGif) {
    std::vector<std::pair<std::string, std::string>> reports;
    // Out of order and with an unknown name on purpose: the fixed order must hold, and "bogus"
    // must lead to neither a report nor a request.
    const std::vector<std::string> components{"banner", "bogus", "name"};
    connected([&](MigrationEngine& e) -> awaitable<void> {
        MigrationEngine::MetadataProgress record = [&](std::string label, std::string status) -> awaitable<void> {
            reports.emplace_back(label, status);
            co_return;
        };
        co_await e.sync_server_metadata(record, components);
    });
    EXPECT_EQ(reports, (std::vector<std::pair<std::string, std::string>>{{"Server Name", "DONE"},
                                                                         {"Server Banner", "DONE"}}));
    const auto updates = services_.corvane().requests().matching("PATCH", "/guilds/{guild_id}");
    // One request for each component; the size check on the banner's body shows that the name is
    // not sent a second time with it.
    ASSERT_EQ(updates.size(), 2u);
    EXPECT_EQ(Json::parse(updates[0].body), (Json{{"name", "Source Server"}}));
    const auto banner = Json::parse(updates[1].body);
    EXPECT_EQ(banner.size(), 1u);
    EXPECT_TRUE(banner["banner"].get<std::string>().starts_with("data:image/gif;base64,")) << banner;
    EXPECT_EQ(services_.corvane().guild(COMMUNITY_ID)->value("name", ""), "Source Server");
}

// A refused update is printed and reported, its step still says DONE (it was asked for), and
// the sync goes on with the next component.
TEST_F(AssetsTest, ARefusedMetadataUpdateIsPrintedAndReportedAndTheSyncGoesOn) {
    // Fails one matching request. The name is sent first, so it takes the 403 while icon and
    // banner go through, which gives updated = 2.
    services_.corvane().faults().fail({1, "PATCH", "/guilds/{guild_id}"}, 403);
    std::vector<std::pair<std::string, std::string>> reports;
    connected([&](MigrationEngine& e) -> awaitable<void> {
        MigrationEngine::MetadataProgress record = [&](std::string label, std::string status) -> awaitable<void> {
            reports.emplace_back(label, status);
            co_return;
        };
        // Without a list of components all three are synced.
        co_await e.sync_server_metadata(record);
    });
    EXPECT_EQ(reports, (std::vector<std::pair<std::string, std::string>>{
                           {"Server Name", "DONE"}, {"Server Icon", "DONE"}, {"Server Banner", "DONE"}}));
    const std::string reason = "403 INJECTED_FAILURE: Injected failure";
    const auto& report = engine().last_report;
    EXPECT_EQ(report.updated, 2);
    EXPECT_EQ(report.failures, (std::vector<gravlin::CopyFailure>{{"server name", reason}}));
    EXPECT_EQ(printed(), "Failed to update community metadata: " + reason + "\n");
}

// Sets up its own engine because the AssetsTest source has an icon and a banner. The engine is
// declared after the services and the console it is built with, so it is destroyed before them.
TEST(AssetsMetadata, MissingImagesAreSkippedWithoutAnyRequest) {
    ScratchDir dir;
    StandIns services;  // the small source has neither icon nor banner
    std::istringstream in;
    std::ostringstream out;
    gravlin::ui::Console console(in, out);
    MigrationEngine engine(services.config(), "state.json", console);
    std::vector<std::string> reports;
    // The coroutine uses the lambda's captures while it runs, so the lambda is a named local and
    // not a temporary.
    auto run_all = [&]() -> awaitable<void> {
        co_await engine.start_connections();
        MigrationEngine::MetadataProgress record = [&](std::string label, std::string status) -> awaitable<void> {
            reports.push_back(label + " " + status);
            co_return;
        };
        co_await engine.sync_server_metadata(record);
        co_await engine.close_connections();
    };
    net::run(run_all());
    EXPECT_EQ(reports, (std::vector<std::string>{"Server Name DONE", "Server Icon SKIP", "Server Banner SKIP"}));
    // The single request is the name; a skipped image must not send an empty update.
    EXPECT_EQ(services.corvane().requests().matching("PATCH", "/guilds/{guild_id}").size(), 1u);
}

TEST_F(AssetsTest, EmojiKindsAreReadOnlyWhenChosenAndAFailedItemDoesNotStopTheRest) {
    // Forgets earlier reads, so the loop below sees only the requests of this copy.
    services_.discord().clear_requests();
    auto reports = copy_emojis({"Sticker"});
    // The Lottie sticker has no image: logged, reported, unmapped, and the copy goes on.
    EXPECT_EQ(reports, (std::vector<Report>{{"wave", "Sticker", 1, 2}, {"vector", "Sticker", 2, 2}}));
    for (const auto& r : services_.discord().requests())
        EXPECT_NE(r.route, "GET /guilds/{guild_id}/emojis") << "an unselected kind is never read";
    auto& state = engine().state;
    EXPECT_TRUE(state.get_corvane_sticker_id(SourceId(WAVE)));
    EXPECT_FALSE(state.get_corvane_sticker_id(SourceId(VECTOR)));
    EXPECT_TRUE(state.emoji_map().empty());

    // Both kinds: emojis first; the sticker already copied is left alone, the failed one retried.
    reports = copy_emojis({"Sticker", "Emoji"});
    // The total of 3 is two emojis plus the one sticker still unmapped. The kinds were asked for
    // in the other order, which must not matter.
    EXPECT_EQ(reports, (std::vector<Report>{{"party", "Emoji", 1, 3}, {"dance", "Emoji", 2, 3},
                                            {"vector", "Sticker", 3, 3}}));
    // Index 1, because the target's own "harbour" is at 0.
    EXPECT_EQ(state.get_corvane_emoji_id(SourceId(PARTY)), services_.corvane().emojis(COMMUNITY_ID)[1]["id"]);
    EXPECT_TRUE(state.get_corvane_emoji_id(SourceId(DANCE)));

    // Force copies everything of the kind again and points the mappings at the new objects.
    const auto old_party = state.get_corvane_emoji_id(SourceId(PARTY));
    EXPECT_EQ(copy_emojis({"Emoji"}, true).size(), 2u);
    EXPECT_NE(state.get_corvane_emoji_id(SourceId(PARTY)), old_party);
    // 1 already there + 2 from the normal copy + 2 from the forced one: force adds new objects and
    // leaves the older ones in place.
    EXPECT_EQ(services_.corvane().emojis(COMMUNITY_ID).size(), 5u);
}

TEST_F(AssetsTest, AssetReconciliationMapsByNameAndDropsMappingsOfDeletedObjects) {
    // Taken before the rename, so the final check proves that the mapping leads to this same
    // object and not to a new one.
    const std::string anchor = services_.corvane().stickers(COMMUNITY_ID)[0]["id"];
    auto& state = engine().state;
    // No target emoji is named "party" either, so matching by name cannot put the dropped mapping
    // back.
    state.set_emoji_mapping(SourceId(PARTY), TargetId("1"));  // its target is gone
    // The source sticker "wave" shares no name with the target; rename the target's to match.
    services_.corvane().store().find_guild(COMMUNITY_ID)->stickers[0]["name"] = "wave";
    connected([](MigrationEngine& e) -> awaitable<void> { co_await e.sync_assets_state(); });
    EXPECT_FALSE(state.get_corvane_emoji_id(SourceId(PARTY)));
    EXPECT_EQ(state.get_corvane_sticker_id(SourceId(WAVE)), anchor);
}

TEST_F(AssetsTest, RoleReconciliationBothWaysAndRolesCarryTheirPermissionBits) {
    auto& state = engine().state;
    // "Member" exists in the target under that name: mapped, not copied. "Admin" has a mapping
    // to a deleted role: dropped, then copied anew by the same run.
    services_.corvane().store().find_guild(COMMUNITY_ID)->roles.back()["name"] = "Member";
    // No target role has this id. If the mapping survived, Admin would count as copied and never
    // be created.
    state.set_role_mapping(SourceId(ADMIN), TargetId("12345"));
    auto reports = copy_roles();
    // Only one of two roles is copied: Member was matched by name, so the total is 1.
    EXPECT_EQ(reports, (std::vector<Report>{{"Admin", "", 1, 1}}));
    EXPECT_EQ(state.get_corvane_role_id(SourceId(MEMBER)), target_role("Member")["id"]);
    const Json admin = target_role("Admin");
    EXPECT_EQ(state.get_corvane_role_id(SourceId(ADMIN)), admin["id"]);
    // Bits above 2^53 pass unchanged; colour and flags as in the source.
    EXPECT_EQ(admin["permissions"], "1125899906842632");
    EXPECT_EQ(admin["color"], 15158332);
    EXPECT_EQ(admin["hoist"], true);

    // The roles made by the run before are now mapped, so no progress call is made at all.
    EXPECT_TRUE(copy_roles().empty()) << "nothing left to copy";
    EXPECT_EQ(copy_roles(true).size(), 2u) << "force copies every role again";
}

TEST_F(AssetsTest, AFailedRoleCreationStillReportsProgressAndLeavesNoMapping) {
    // The first creation is Admin's, so Admin fails and Member, the next one, succeeds.
    services_.corvane().faults().fail({1, "POST", "/guilds/{guild_id}/roles"}, 400);
    auto reports = copy_roles();
    // A failed role still counts towards progress, so the count reaches its total.
    EXPECT_EQ(reports, (std::vector<Report>{{"Admin", "", 1, 2}, {"Member", "", 2, 2}}));
    EXPECT_FALSE(engine().state.get_corvane_role_id(SourceId(ADMIN)));
    EXPECT_TRUE(engine().state.get_corvane_role_id(SourceId(MEMBER)));
    EXPECT_NE(printed().find("Failed to copy role Admin: "), std::string::npos) << printed() << summary_;
}

// The target community is not the bot's: its managed role may manage roles and channels, but
// holds no Administrator, so the service refuses to let it grant that bit.
sandbox::corvane::Seed target_without_administrator() {
    auto seed = rich_target();
    Json& g = seed.data["guilds"][0];
    // The owner is made another user, since an owner may grant any permission whatever its roles
    // hold.
    g["owner_id"] = "1100000000000000002";
    // 268435472 is 2^28 + 16: managing roles and managing channels, and no other bit.
    g["roles"][0]["permissions"] = "268435472";
    // Gives the bot the role whose permissions were just set; without it the limit would not apply
    // to the bot.
    g["bot_roles"] = Json::array({"writer-bot"});
    return seed;
}

// Only the target differs, so the same source roles meet a bot that may not grant all of their
// bits.
class AssetsWithoutAdministrator : public AssetsTest {
protected:
    AssetsWithoutAdministrator() : AssetsTest(rich_source(), target_without_administrator()) {}
};

TEST_F(AssetsWithoutAdministrator, ARoleCarryingAdministratorIsCreatedWithoutItReportedAndUsedByOverwrites) {
    // The channels are needed for the second half, where the reduced role is used in an overwrite.
    copy_structure();
    auto reports = copy_roles();
    EXPECT_EQ(reports, (std::vector<Report>{{"Admin", "", 1, 2}, {"Member", "", 2, 2}}));
    const auto& report = engine().last_report;
    // A role created with fewer bits counts as created and is listed under partial, not under
    // failures.
    EXPECT_EQ(report.created, 2);
    EXPECT_TRUE(report.failures.empty());
    EXPECT_EQ(report.partial, (std::vector<gravlin::CopyFailure>{
                                  {"role Admin", "created without: Administrator, Use External Apps"}}));
    // Both of Admin's bits are refused, so 2^50 + 8 shrinks to 0; Member's set passes whole.
    EXPECT_EQ(target_role("Admin")["permissions"], "0");
    EXPECT_EQ(target_role("Member")["permissions"], "117824");
    EXPECT_EQ(printed().find("Failed to copy role"), std::string::npos) << printed();

    // The role is mapped, so the private channel's overwrite naming it is written.
    sync_permissions();
    const Json staff = overwrites_of("staff");
    // An assert, because the lines after it index the second overwrite: @everyone comes first and
    // Admin second, as in the source.
    ASSERT_EQ(staff.size(), 2u);
    EXPECT_EQ(staff[1]["id"], target_role("Admin")["id"]);
    EXPECT_EQ(staff[1]["allow"], VIEW);
}

TEST_F(AssetsTest, APrivateSourceChannelStaysPrivateInTheTarget) {
    copy_structure();
    copy_roles();
    auto labels = sync_permissions();
    // The two categories come first, then the channels. Those without overwrites are listed too.
    EXPECT_EQ(labels, (std::vector<std::string>{"Cat: Cat A", "Cat: Cat B", "alpha", "beta", "loose", "voice", "staff",
                                                "open"}));
    const std::string everyone = COMMUNITY_ID;  // the target's @everyone role has the community's id
    EXPECT_EQ(overwrites_of("staff"),
              (Json::parse(R"([{"id": ")" + everyone + R"(", "type": 0, "allow": "0", "deny": "1024"},
                               {"id": ")" + target_role("Admin")["id"].get<std::string>() +
                           R"(", "type": 0, "allow": "1024", "deny": "0"}])")));
    // The member overwrite is not copied (members are not), the role one is.
    const Json open = overwrites_of("open");
    ASSERT_EQ(open.size(), 1u);
    EXPECT_EQ(open[0]["id"], target_role("Member")["id"]);
    // Three written are the two on "staff" and the role one on "open"; the skipped one is the
    // member overwrite on "open".
    EXPECT_NE(summary_.find("Permission overwrites: 3 written, 0 skipped because their role is not copied yet, "
                             "1 member overwrites skipped, 0 failed."),
              std::string::npos) << printed() << summary_;
}

TEST_F(AssetsTest, OverwritesOfUncopiedRolesAreCountedWithAHintAndOthersOnTheTargetStay) {
    // The roles are deliberately not copied, so Admin and Member have no mapping when the
    // overwrites are walked.
    copy_structure();
    // A target overwrite of another id survives the copy.
    const std::string keeper = target_role("Keeper")["id"];
    const std::string staff = services_.target_channel("staff")["id"];
    services_.corvane().store().find_channel(staff)->object["permission_overwrites"] =
        Json::array({Json{{"id", keeper}, {"type", 0}, {"allow", "8"}, {"deny", "0"}}});
    // No role is copied yet: only the everyone overwrite has somewhere to go.
    sync_permissions();
    // Written is @everyone on "staff", which needs no copied role. Skipped are Admin on "staff"
    // and Member on "open".
    EXPECT_NE(summary_.find("Permission overwrites: 1 written, 2 skipped because their role is not copied yet "
                             "(copy roles first, then sync permissions again), 1 member overwrites skipped, 0 failed."),
              std::string::npos) << printed() << summary_;
    const Json kept = overwrites_of("staff");
    ASSERT_EQ(kept.size(), 2u);
    // The older overwrite is still first and the synced one follows it: the copy adds to the list
    // and does not replace it.
    EXPECT_EQ(kept[0]["id"], keeper);
    EXPECT_EQ(kept[1]["deny"], VIEW);
}

TEST_F(AssetsTest, AFailedOverwriteIsReportedAndTheWalkGoesOn) {
    copy_structure();
    copy_roles();
    // Drops what the earlier steps printed, so the search below looks only at the sync's output.
    out_.str("");
    // Hits the first overwrite written, @everyone on "staff". The other two go through, hence 2
    // written and 1 failed.
    services_.corvane().faults().fail({1, "PUT", "/channels/{channel_id}/permissions/{overwrite_id}"}, 403);
    auto labels = sync_permissions();
    // Two categories and six channels: the failure on "staff" does not cut the walk short.
    EXPECT_EQ(labels.size(), 8u);
    EXPECT_NE(printed().find("Failed to copy a permission overwrite of staff: "), std::string::npos) << printed();
    EXPECT_NE(summary_.find("2 written, 0 skipped because their role is not copied yet, 1 member overwrites "
                             "skipped, 1 failed."),
              std::string::npos) << printed() << summary_;
}

TEST_F(AssetsTest, TeardownClearsOnlyTheMapsOfWhatWasDeleted) {
    copy_structure();
    copy_roles();
    copy_emojis({"Emoji", "Sticker"});
    auto& state = engine().state;
    // No messages are copied in this test, so a message mapping and a timestamp are set by hand to
    // give the channel deletion something to clear.
    state.set_message_mapping(SourceId("1"), TargetId("2"));
    state.update_last_message_timestamp(SourceId(src_ids::ALPHA), "2024-01-01T00:00:00+00:00");

    // Opens the target side alone, since the teardown operations do not need the source. An
    // exception from op leaves through net::run, which the failing role listing below depends on.
    auto run_writer_only = [&](auto op) {
        auto run_all = [&]() -> awaitable<void> {
            co_await engine().start_corvane_only();
            co_await op(engine());
            co_await engine().close_corvane_only();
        };
        net::run(run_all());
    };

    run_writer_only([](MigrationEngine& e) -> awaitable<void> { (void)co_await e.danger_reset_channel_permissions(); });
    EXPECT_FALSE(state.channel_map().empty()) << "a permission reset keeps every mapping";
    EXPECT_TRUE(overwrites_of("staff").empty());

    run_writer_only([](MigrationEngine& e) -> awaitable<void> { (void)co_await e.danger_delete_all_channels(); });
    // Categories, messages and timestamps go with the channels they belong to; roles and emojis
    // still exist on the target, so their mappings stay.
    EXPECT_TRUE(state.channel_map().empty());
    EXPECT_TRUE(state.category_map().empty());
    EXPECT_TRUE(state.message_map().empty());
    EXPECT_TRUE(state.last_message_timestamps().empty());
    EXPECT_FALSE(state.role_map().empty());
    EXPECT_FALSE(state.emoji_map().empty());

    // A role listing that fails deletes nothing and clears nothing.
    services_.corvane().faults().fail({-1, "GET", "/guilds/{guild_id}/roles"}, 403);
    // Losing the map here would leave the roles on the target with nothing pointing to them, and
    // the next copy would no longer know them by id.
    EXPECT_THROW(run_writer_only([](MigrationEngine& e) -> awaitable<void> { (void)co_await e.danger_delete_all_roles(); }),
                 std::exception);
    EXPECT_FALSE(state.role_map().empty());
    // The fault was set with -1 and is lifted here, so the same deletion can now list the roles
    // and succeed.
    services_.corvane().faults().clear();
    run_writer_only([](MigrationEngine& e) -> awaitable<void> { (void)co_await e.danger_delete_all_roles(); });
    EXPECT_TRUE(state.role_map().empty());
    // Checked before the last step, so that the empty maps below can only come from deleting
    // emojis and stickers.
    EXPECT_FALSE(state.sticker_map().empty());

    run_writer_only(
        [](MigrationEngine& e) -> awaitable<void> { (void)co_await e.danger_delete_all_emojis_and_stickers(); });
    EXPECT_TRUE(state.emoji_map().empty());
    EXPECT_TRUE(state.sticker_map().empty());
}

}  // namespace
