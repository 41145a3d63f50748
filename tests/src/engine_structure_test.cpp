#include "src/core/engine.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "support/engine_fixture.hpp"

namespace {

using gravlin::MigrationEngine;
using gravlin::SourceId;
using gravlin::TargetId;
using net::awaitable;
using Json = nlohmann::ordered_json;
using namespace testing_support;
namespace ids = testing_support::src_ids;

// An engine on both stand-ins in a scratch folder; its connections are open during `body`.
class EngineTest : public ::testing::Test, protected EngineOnStandIns {
protected:
    explicit EngineTest(Json source = small_source(), sandbox::corvane::Seed target = target_with())
        : EngineOnStandIns(std::move(source), std::move(target)) {}

    // Copies the structure, recording every report; `on_report` may stop the engine.
    std::vector<Report> copy(bool force = false, std::function<void(MigrationEngine&, const Report&)> on_report = {}) {
        std::vector<Report> reports;
        connected([&](MigrationEngine& e) -> awaitable<void> {
            gravlin::ChannelProgress record = [&](std::string label, std::string status, int current,
                                                  int total) -> awaitable<void> {
                reports.push_back({label, status, current, total});
                if (on_report) on_report(e, reports.back());
                co_return;
            };
            e.is_running = true;
            co_await e.migrate_channels(record, force);
            e.is_running = false;
        });
        return reports;
    }

    void reconcile() {
        connected([](MigrationEngine& e) -> awaitable<void> { co_await e.sync_channel_state(); });
    }

    std::optional<std::string> target_id(const std::string& name) const {
        return services_.target_channel(name)["id"].get<std::string>();
    }

    std::optional<std::string> parent_of(const std::string& name) const {
        auto ch = services_.target_channel(name);
        if (!ch.contains("parent_id") || ch["parent_id"].is_null()) return std::nullopt;
        return ch["parent_id"].get<std::string>();
    }

};

TEST_F(EngineTest, FreshCopyCreatesCategoriesFirstThenChannelsUnderThem) {
    auto reports = copy();
    EXPECT_EQ(reports, (std::vector<Report>{{"Cat: Cat A", "Copying", 1, 6},
                                            {"Cat: Cat B", "Copying", 2, 6},
                                            {"alpha", "Copying", 3, 6},
                                            {"beta", "Copying", 4, 6},
                                            {"loose", "Copying", 5, 6},
                                            {"voice", "Copying", 6, 6}}));
    auto& state = engine().state;
    const auto cat_a = state.get_corvane_category_id(SourceId(ids::CAT_A));
    ASSERT_TRUE(cat_a);
    EXPECT_EQ(services_.target_channel("Cat A")["type"], 4);
    EXPECT_EQ(parent_of("alpha"), cat_a);
    EXPECT_EQ(parent_of("voice"), cat_a);
    EXPECT_EQ(parent_of("beta"), state.get_corvane_category_id(SourceId(ids::CAT_B)));
    EXPECT_EQ(parent_of("loose"), std::nullopt);
    // A voice channel stays a voice channel; a topic only where the source has one.
    EXPECT_EQ(services_.target_channel("voice")["type"], 2);
    EXPECT_EQ(services_.target_channel("alpha")["topic"], "first");
    EXPECT_EQ(state.get_corvane_channel_id(SourceId(ids::ALPHA)), target_id("alpha"));

    // The file is the store: a new engine sees the same mappings and has nothing to do.
    engine_.reset();
    EXPECT_TRUE(copy().empty());
    EXPECT_EQ(services_.target_channels().size(), 6u);
}

// One source channel of each kind, some marked NSFW, the voice kinds with their settings.
Json kinds_source() {
    return source_with(Json::parse(R"([
        {"id": "930", "type": 0, "name": "text"},
        {"id": "931", "type": 2, "name": "voice", "bitrate": 96000, "user_limit": 12},
        {"id": "932", "type": 13, "name": "stage", "bitrate": 64000, "user_limit": 500},
        {"id": "933", "type": 5, "name": "news", "nsfw": true},
        {"id": "934", "type": 15, "name": "forum", "nsfw": true},
        {"id": "935", "type": 16, "name": "media"},
        {"id": "936", "type": 0, "name": "late-night", "nsfw": true}])"));
}

class ChannelKinds : public EngineTest {
protected:
    explicit ChannelKinds(sandbox::corvane::Seed target = target_with()) : EngineTest(kinds_source(), std::move(target)) {}
};

TEST_F(ChannelKinds, EachKindBecomesTheTargetsKindAndKeepsItsNsfwFlag) {
    copy();
    struct Row {
        const char* name;
        int type;
        bool nsfw;
        Json bitrate, user_limit;  // null: not a voice channel
    };
    const Row rows[] = {
        {"text", 0, false, nullptr, nullptr},
        {"voice", 2, false, 96000, 12},
        {"stage", 2, false, 64000, 99},  // a stage's audience is more than a voice channel holds
        {"news", 5, true, nullptr, nullptr},
        {"forum", 0, true, nullptr, nullptr},
        {"media", 0, false, nullptr, nullptr},
        {"late-night", 0, true, nullptr, nullptr},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const Json ch = services_.target_channel(row.name);
        EXPECT_EQ(ch["type"], row.type);
        EXPECT_EQ(ch["nsfw"], row.nsfw);
        EXPECT_EQ(ch.value("bitrate", Json()), row.bitrate);
        EXPECT_EQ(ch.value("user_limit", Json()), row.user_limit);
    }
    EXPECT_EQ(engine().last_report.created, 7);
}

TEST_F(ChannelKinds, ACopiedChannelKeepsItsKindAndOnlyItsNsfwFlagIsCorrected) {
    copy();
    const std::string text = *target_id("text"), late = *target_id("late-night"), voice = *target_id("voice");
    services_.corvane().store().find_channel(text)->object["nsfw"] = true;
    services_.corvane().store().find_channel(late)->object["nsfw"] = false;
    const auto before = services_.target_channels().size();

    auto reports = copy();
    EXPECT_EQ(reports, (std::vector<Report>{{"text", "Updating", 1, 2}, {"late-night", "Updating", 2, 2}}));
    EXPECT_EQ(services_.target_channels().size(), before) << "nothing is created again";
    EXPECT_EQ(services_.target_channel("text")["nsfw"], false);
    EXPECT_EQ(services_.target_channel("late-night")["nsfw"], true);
    EXPECT_EQ(target_id("voice"), voice);
    const auto patches = services_.corvane().requests().matching("PATCH", "/channels/{channel_id}");
    ASSERT_EQ(patches.size(), 2u);
    EXPECT_EQ(Json::parse(patches[0].body), (Json{{"nsfw", false}}));
    EXPECT_EQ(Json::parse(patches[1].body), (Json{{"nsfw", true}}));
    EXPECT_EQ(engine().last_report.updated, 2);
    EXPECT_EQ(engine().last_report.skipped, 5);
}

class ChannelKindsOnAnUsedTarget : public ChannelKinds {
protected:
    // The target has a text channel by the name of the source's voice channel.
    ChannelKindsOnAnUsedTarget() : ChannelKinds(target_with(Json::parse(R"([{"name": "voice", "type": 0}])"))) {}
};

TEST_F(ChannelKindsOnAnUsedTarget, AChannelMatchedByNameKeepsTheKindItHas) {
    reconcile();
    const std::string voice = *target_id("voice");
    copy();
    EXPECT_EQ(target_id("voice"), voice) << "matched by name, not created again";
    EXPECT_EQ(services_.target_channel("voice")["type"], 0);
}

TEST_F(EngineTest, StopFinishesTheItemUnderWayAndAResumeCreatesNoDuplicate) {
    auto reports = copy(false, [](MigrationEngine& e, const Report& r) {
        if (r.current == 3) e.stop();
    });
    EXPECT_EQ(reports.size(), 3u);
    EXPECT_EQ(services_.target_channels().size(), 3u);
    EXPECT_TRUE(engine().state.get_corvane_channel_id(SourceId(ids::ALPHA)));

    engine_.reset();
    auto resumed = copy();
    EXPECT_EQ(resumed, (std::vector<Report>{{"beta", "Copying", 1, 3},
                                            {"loose", "Copying", 2, 3},
                                            {"voice", "Copying", 3, 3}}));
    std::vector<std::string> names;
    for (const auto& ch : services_.target_channels()) names.push_back(ch["name"]);
    EXPECT_EQ(names, (std::vector<std::string>{"Cat A", "Cat B", "alpha", "beta", "loose", "voice"}));
}

TEST_F(EngineTest, StopDuringTheCategoryPhaseCreatesNoChannel) {
    auto reports = copy(false, [](MigrationEngine& e, const Report&) { e.stop(); });
    EXPECT_EQ(reports, (std::vector<Report>{{"Cat: Cat A", "Copying", 1, 6}}));
    EXPECT_EQ(services_.target_channels().size(), 1u);
    EXPECT_TRUE(engine().state.get_corvane_category_id(SourceId(ids::CAT_A)));
}

TEST_F(EngineTest, NotRunningPlansButCreatesNothing) {
    std::vector<Report> reports;
    connected([&](MigrationEngine& e) -> awaitable<void> {
        gravlin::ChannelProgress record = [&](std::string l, std::string s, int c, int t) -> awaitable<void> {
            reports.push_back({l, s, c, t});
            co_return;
        };
        co_await e.migrate_channels(record);
    });
    EXPECT_TRUE(reports.empty());
    EXPECT_TRUE(services_.target_channels().empty());
}

TEST_F(EngineTest, ForceCreatesEverythingAgainAndRemapsIt) {
    copy();
    const auto first_alpha = engine().state.get_corvane_channel_id(SourceId(ids::ALPHA));
    auto reports = copy(true);
    EXPECT_EQ(reports.size(), 6u);
    EXPECT_EQ(reports.back().word, "Copying");
    EXPECT_EQ(services_.target_channels().size(), 12u);
    EXPECT_NE(engine().state.get_corvane_channel_id(SourceId(ids::ALPHA)), first_alpha);
}

TEST_F(EngineTest, MappedChannelsAreMovedWhereTheSourceHasThem) {
    copy();
    auto& state = engine().state;
    const std::string cat_a = *state.get_corvane_category_id(SourceId(ids::CAT_A));
    const std::string cat_b = *state.get_corvane_category_id(SourceId(ids::CAT_B));
    const std::string alpha = *state.get_corvane_channel_id(SourceId(ids::ALPHA));
    const std::string loose = *state.get_corvane_channel_id(SourceId(ids::LOOSE));

    // The target drifted: alpha sits in Cat B, loose in Cat A; and Cat B's mapping was lost.
    auto move = [&](std::string id, std::optional<std::string> parent) -> awaitable<void> {
        co_await engine().corvane_writer.move_channel(std::move(id), std::move(parent));
    };
    connected([&](MigrationEngine&) -> awaitable<void> {
        co_await move(alpha, cat_b);
        co_await move(loose, cat_a);
    });
    // Re-create the state without Cat B: its channel beta must follow a newly created Cat B.
    engine_.reset();
    std::filesystem::remove("state.json");
    engine().state.set_category_mapping(SourceId(ids::CAT_A), TargetId(cat_a));
    for (auto [source, name] : {std::pair{ids::ALPHA, "alpha"}, {ids::BETA, "beta"}, {ids::LOOSE, "loose"},
                                {ids::VOICE, "voice"}})
        engine().state.set_channel_mapping(SourceId(source), TargetId(*target_id(name)));

    auto reports = copy();
    EXPECT_EQ(reports, (std::vector<Report>{{"Cat: Cat B", "Copying", 1, 4},
                                            {"alpha", "Moving", 2, 4},
                                            {"beta", "Moving", 3, 4},
                                            {"loose", "Moving", 4, 4}}));
    const auto new_cat_b = engine().state.get_corvane_category_id(SourceId(ids::CAT_B));
    ASSERT_TRUE(new_cat_b);
    EXPECT_NE(*new_cat_b, cat_b);
    EXPECT_EQ(parent_of("alpha"), cat_a);
    EXPECT_EQ(parent_of("beta"), new_cat_b);
    EXPECT_EQ(parent_of("loose"), std::nullopt);  // taken out of its category by an explicit null
    EXPECT_TRUE(copy().empty());
}

TEST_F(EngineTest, PermissionWalkVisitsMappedCategoriesFirst) {
    copy();
    engine().state.remove_channel_mapping(SourceId(ids::VOICE));
    std::vector<Report> reports;
    connected([&](MigrationEngine& e) -> awaitable<void> {
        gravlin::ItemProgress record = [&](std::string label, int current, int total) -> awaitable<void> {
            reports.push_back({label, "", current, total});
            co_return;
        };
        e.is_running = true;
        co_await e.sync_permissions(record);
    });
    EXPECT_EQ(reports, (std::vector<Report>{{"Cat: Cat A", "", 1, 5},
                                            {"Cat: Cat B", "", 2, 5},
                                            {"alpha", "", 3, 5},
                                            {"beta", "", 4, 5},
                                            {"loose", "", 5, 5}}));
}

// A target that already holds what the source has, before any state exists.
class Reconciliation : public EngineTest {
protected:
    Reconciliation()
        : EngineTest(source_with(Json::parse(R"([
              {"id": "910", "type": 4, "name": "Cat A"},
              {"id": "920", "type": 0, "name": "alpha", "parent_id": "910"},
              {"id": "921", "type": 0, "name": "beta", "parent_id": "910"}])")),
                     target_with(Json::parse(R"([
              {"name": "Cat A", "type": 4},
              {"name": "alpha", "type": 0, "parent": "Cat A"},
              {"name": "beta", "type": 0, "parent": "Cat A"},
              {"name": "beta", "type": 0, "parent": "Cat A"}])"))) {}
};

TEST_F(Reconciliation, MapsByNameSoThatTheCopyHasNothingToDo) {
    reconcile();
    auto& state = engine().state;
    EXPECT_EQ(state.get_corvane_category_id(SourceId(ids::CAT_A)), target_id("Cat A"));
    EXPECT_EQ(state.get_corvane_channel_id(SourceId(ids::ALPHA)), target_id("alpha"));
    // Of two same-named targets the one listed last is used.
    auto targets = services_.target_channels();
    EXPECT_EQ(state.get_corvane_channel_id(SourceId(ids::BETA)), targets.back()["id"].get<std::string>());
    EXPECT_TRUE(copy().empty());
}

TEST_F(Reconciliation, AStaleMappingIsDroppedAndOnlyRemappedNextTime) {
    engine().state.set_channel_mapping(SourceId(ids::ALPHA), TargetId("1"));
    reconcile();
    EXPECT_EQ(engine().state.get_corvane_channel_id(SourceId(ids::ALPHA)), std::nullopt);
    reconcile();
    EXPECT_EQ(engine().state.get_corvane_channel_id(SourceId(ids::ALPHA)), target_id("alpha"));
}

// Two source channels of one name and one target of that name, before any state exists.
class SameNamedSources : public EngineTest {
protected:
    SameNamedSources()
        : EngineTest(source_with(Json::parse(R"([
              {"id": "920", "type": 0, "name": "alpha"},
              {"id": "922", "type": 0, "name": "alpha"}])")),
                     target_with(Json::parse(R"([{"name": "alpha", "type": 0}])"))) {}
};

TEST_F(SameNamedSources, OnlyTheFirstIsLinkedAndTheOtherGetsAChannelOfItsOwn) {
    reconcile();
    auto& state = engine().state;
    EXPECT_EQ(state.get_corvane_channel_id(SourceId(ids::ALPHA)), target_id("alpha"));
    EXPECT_EQ(state.get_corvane_channel_id(SourceId(ids::LOOSE)), std::nullopt);
    copy();
    const auto second = state.get_corvane_channel_id(SourceId(ids::LOOSE));
    ASSERT_TRUE(second);
    EXPECT_NE(state.get_corvane_channel_id(SourceId(ids::ALPHA)), second);
    EXPECT_EQ(services_.target_channels().size(), 2u);
}

}  // namespace
