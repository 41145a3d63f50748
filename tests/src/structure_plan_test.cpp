/*
 * Checks the plan that turns a source server's categories and channels into steps against the
 * target. plan_structure gets the source lists, the id mappings and the target's current parents
 * and flags, and returns ordered steps plus a count of entries that need none. The main table
 * starts from a finished copy, changes one thing per row and compares the steps as lines of text.
 * The other two tests look at the fields of the steps: ids, topics, channel types and voice
 * settings.
 */
#include "src/core/structure_plan.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using gravlin::OrderedStringMap;
using gravlin::StructurePlan;
using gravlin::StructureStep;
using gravlin::TargetParents;

// The parent is optional because nullopt means a channel outside any category, which the planner
// must tell apart from a category it does not know.
discord::Channel source_channel(std::uint64_t id, std::string name, std::optional<std::uint64_t> category,
                                discord::ChannelType type = discord::ChannelType::GUILD_TEXT) {
    discord::Channel c;
    c.id = id;
    c.type = type;
    c.name = std::move(name);
    c.parent_id = category;
    return c;
}

// Takes the channel by value, so a row can wrap a fresh source_channel without changing one that
// is used elsewhere.
discord::Channel flagged_nsfw(discord::Channel c) {
    c.nsfw = true;
    return c;
}

// Cat A (10) holds alpha (20), Cat B (11) holds beta (21), loose (22) is in none.
std::vector<discord::Channel> categories() {
    return {source_channel(10, "Cat A", std::nullopt, discord::ChannelType::GUILD_CATEGORY),
            source_channel(11, "Cat B", std::nullopt, discord::ChannelType::GUILD_CATEGORY)};
}

// With the two categories this makes five source entries. In a row without extra channels the
// skipped count is therefore five minus the entries that have a step.
std::vector<discord::Channel> channels() {
    return {source_channel(20, "alpha", 10), source_channel(21, "beta", 11), source_channel(22, "loose", std::nullopt)};
}

// Insertion order is kept by the map, though the planner is expected to follow the order of the
// source lists and not that of the mappings.
OrderedStringMap map_of(const std::vector<std::pair<std::string, std::string>>& entries) {
    OrderedStringMap map;
    for (const auto& [source, target] : entries) map.set(source, target);
    return map;
}

// Every step as one line: what is written, and under which source category.
std::vector<std::string> rendered(const StructurePlan& plan) {
    std::vector<std::string> lines;
    for (const auto& step : plan.steps) {
        // The category is the source id, not the target's: a category created by an earlier step
        // has no target id yet when the plan is made.
        const std::string where = step.category ? "under " + std::to_string(*step.category) : "outside";
        switch (step.kind) {
            case StructureStep::Kind::CREATE_CATEGORY: lines.push_back("create category " + step.name); break;
            case StructureStep::Kind::CREATE_CHANNEL: lines.push_back("create " + step.name + " " + where); break;
            case StructureStep::Kind::MOVE_CHANNEL:
                lines.push_back("move " + step.name + " (" + step.target + ") " + where);
                break;
            case StructureStep::Kind::SET_NSFW:
                // The flag is a value to set and not a toggle, so the same kind of step covers
                // adding and removing it.
                lines.push_back(std::string(step.nsfw ? "flag " : "unflag ") + step.name + " (" + step.target + ")");
                break;
        }
    }
    return lines;
}

const std::vector<std::pair<std::string, std::string>> ALL_CATEGORIES{{"10", "T10"}, {"11", "T11"}};
const std::vector<std::pair<std::string, std::string>> ALL_CHANNELS{{"20", "T20"}, {"21", "T21"}, {"22", "T22"}};
// The target as a finished copy leaves it.
const TargetParents IN_PLACE{{"T10", std::nullopt}, {"T11", std::nullopt}, {"T20", "T10"}, {"T21", "T11"},
                             {"T22", std::nullopt}};

// Works on a copy and leaves IN_PLACE unchanged for the other rows. A nullopt parent means the
// target lists the channel outside any category.
TargetParents with(TargetParents parents, const std::string& id, std::optional<std::string> parent) {
    parents[id] = std::move(parent);
    return parents;
}

// Erasing the entry means the target no longer lists the id, which is a different case from an
// entry whose parent is nullopt.
TargetParents without(TargetParents parents, const std::string& id) {
    parents.erase(id);
    return parents;
}

TEST(StructurePlan, WhatIsCreatedAndMovedAndUnderWhich) {
    struct Row {
        const char* name;
        std::vector<std::pair<std::string, std::string>> category_map;
        std::vector<std::pair<std::string, std::string>> channel_map;
        // An id missing here is gone from the target, while its entry in the maps may remain. The
        // stale and lost rows rest on that difference.
        TargetParents target;
        bool force;
        std::vector<std::string> steps;
        int skipped;
        // The defaults let most rows end after the skipped count. An empty target_nsfw means
        // nothing is known about flags, so no flag steps are expected.
        std::vector<discord::Channel> more_channels = {};
        gravlin::TargetNsfw target_nsfw = {};
    };
    // A mapped category whose target is gone is not created again, but an unmapped one is, and
    // then its mapped channels must move: beta sits in T11 already, yet the new category will have
    // another id. A channel with a move and a flag step counts as one entry, so 5 - 1 = 4 are
    // skipped.
    const std::vector<Row> rows{
        {"nothing mapped: categories first, then channels, each in source order",
         {}, {}, {}, false,
         {"create category Cat A", "create category Cat B", "create alpha under 10", "create beta under 11",
          "create loose outside"},
         0},
        {"everything mapped and in place: nothing to write", ALL_CATEGORIES, ALL_CHANNELS, IN_PLACE, false, {}, 5},
        {"an unmapped channel is created, whatever the target lists (linking by name is the reconciliation's)",
         ALL_CATEGORIES, {{"21", "T21"}, {"22", "T22"}}, with(IN_PLACE, "T20", "T10"), false,
         {"create alpha under 10"}, 4},
        {"stale mapping (target gone) in a category: moved, not created", ALL_CATEGORIES,
         {{"20", "T99"}, {"21", "T21"}, {"22", "T22"}}, without(IN_PLACE, "T20"), false,
         {"move alpha (T99) under 10"}, 4},
        {"stale mapping (target gone) outside any category: left as it is", ALL_CATEGORIES,
         {{"20", "T20"}, {"21", "T21"}, {"22", "T99"}}, without(IN_PLACE, "T22"), false, {}, 5},
        {"moved to another category in the target: moved back", ALL_CATEGORIES, ALL_CHANNELS,
         with(IN_PLACE, "T20", "T11"), false, {"move alpha (T20) under 10"}, 4},
        {"taken out of its category in the target: moved back", ALL_CATEGORIES, ALL_CHANNELS,
         with(IN_PLACE, "T20", std::nullopt), false, {"move alpha (T20) under 10"}, 4},
        {"put in a category in the target, in none in the source: moved out", ALL_CATEGORIES, ALL_CHANNELS,
         with(IN_PLACE, "T22", "T10"), false, {"move loose (T22) outside"}, 4},
        {"missing category: created, and its mapped channel follows it even from the right place",
         {{"10", "T10"}}, ALL_CHANNELS, IN_PLACE, false,
         {"create category Cat B", "move beta (T21) under 11"}, 3},
        {"missing category: its unmapped channel is created under it", {{"10", "T10"}},
         {{"20", "T20"}, {"22", "T22"}}, IN_PLACE, false, {"create category Cat B", "create beta under 11"}, 3},
        {"lost category (mapped, gone from the target): not created again, its channels stay", ALL_CATEGORIES,
         ALL_CHANNELS, without(IN_PLACE, "T10"), false, {}, 5},
        {"lost category: a channel the target took out of it goes back under the mapping", ALL_CATEGORIES,
         ALL_CHANNELS, with(without(IN_PLACE, "T10"), "T20", std::nullopt), false, {"move alpha (T20) under 10"}, 4},
        {"force: everything created again, a misplaced channel too, nothing moved", ALL_CATEGORIES, ALL_CHANNELS,
         with(IN_PLACE, "T20", "T11"), true,
         {"create category Cat A", "create category Cat B", "create alpha under 10", "create beta under 11",
          "create loose outside"},
         0},
        {"creations come before moves whatever the source order", ALL_CATEGORIES, {{"20", "T20"}, {"21", "T21"}},
         with(IN_PLACE, "T20", "T11"), false, {"create loose outside", "move alpha (T20) under 10"}, 3},
        {"a channel of a category the source does not list: created under that category's mapping",
         ALL_CATEGORIES, ALL_CHANNELS, IN_PLACE, false, {"create stray under 12"}, 5,
         {source_channel(23, "stray", 12)}},
        {"a mapped channel of an unlisted, unmapped category: in none, so left outside", ALL_CATEGORIES,
         {{"20", "T20"}, {"21", "T21"}, {"22", "T22"}, {"23", "T23"}}, with(IN_PLACE, "T23", std::nullopt), false,
         {}, 6, {source_channel(23, "stray", 12)}},
        {"an NSFW channel the target lists without the flag: flagged", ALL_CATEGORIES,
         {{"20", "T20"}, {"21", "T21"}, {"22", "T22"}, {"23", "T23"}}, with(IN_PLACE, "T23", std::nullopt), false,
         {"flag late (T23)"}, 5, {flagged_nsfw(source_channel(23, "late", std::nullopt))},
         {{"T20", false}, {"T23", false}}},
        {"a flag the target added to a channel without it: removed", ALL_CATEGORIES, ALL_CHANNELS, IN_PLACE, false,
         {"unflag loose (T22)"}, 4, {}, {{"T20", false}, {"T22", true}}},
        {"flags alike: nothing to write", ALL_CATEGORIES,
         {{"20", "T20"}, {"21", "T21"}, {"22", "T22"}, {"23", "T23"}}, with(IN_PLACE, "T23", std::nullopt), false, {},
         6, {flagged_nsfw(source_channel(23, "late", std::nullopt))}, {{"T22", false}, {"T23", true}}},
        {"a channel the target does not list: no flag to correct", ALL_CATEGORIES,
         {{"20", "T20"}, {"21", "T21"}, {"22", "T99"}}, without(IN_PLACE, "T22"), false, {}, 5, {},
         {{"T22", true}}},
        {"moved and flagged: moves first, then flags, one channel written once in the count", ALL_CATEGORIES,
         ALL_CHANNELS, with(IN_PLACE, "T20", "T11"), false, {"move alpha (T20) under 10", "unflag alpha (T20)"}, 4, {},
         {{"T20", true}}},
        {"force: an NSFW channel is created, not flagged", ALL_CATEGORIES,
         {{"20", "T20"}, {"21", "T21"}, {"22", "T22"}}, IN_PLACE, true,
         {"create category Cat A", "create category Cat B", "create alpha under 10", "create beta under 11",
          "create loose outside"},
         0, {}, {{"T20", true}}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto source_channels = channels();
        // Extra channels go to the end of the source order, so their creation is expected after
        // those of the standard three.
        source_channels.insert(source_channels.end(), row.more_channels.begin(), row.more_channels.end());
        const StructurePlan plan = gravlin::plan_structure(categories(), source_channels, map_of(row.category_map),
                                                           map_of(row.channel_map), row.target, row.force,
                                                           row.target_nsfw);
        // The vectors are compared in order, since the order is part of the result: categories
        // have to exist before channels are put in them, and creations come before moves and moves
        // before flags.
        EXPECT_EQ(rendered(plan), row.steps);
        EXPECT_EQ(plan.skipped, row.skipped);
    }
}

// Cat A and beta are mapped, the rest is not. That gives four steps: create Cat B, create alpha,
// create loose, and move beta, because its category is new.
TEST(StructurePlan, StepsCarryWhatTheWritesNeed) {
    auto source_channels = channels();
    source_channels[0].topic = "first";
    const StructurePlan plan =
        gravlin::plan_structure(categories(), source_channels, map_of({{"10", "T10"}}), map_of({{"21", "T21"}}),
                                IN_PLACE, false);
    // The assertion stops the test when the count is wrong, since the lines below index into the
    // steps.
    ASSERT_EQ(plan.steps.size(), 4u);
    EXPECT_EQ(plan.steps[0].source, 11u);  // Cat B
    EXPECT_EQ(plan.steps[1].source, 20u);  // alpha
    EXPECT_EQ(plan.steps[1].topic, "first");
    // A missing topic has to stay nullopt and not become an empty text, so that the write can
    // leave it out.
    EXPECT_EQ(plan.steps[2].topic, std::nullopt);  // loose has none
    EXPECT_EQ(plan.steps[3].kind, StructureStep::Kind::MOVE_CHANNEL);
    EXPECT_EQ(plan.steps[3].source, 21u);
    // A move needs both ids: the source id to find the channel and the target id as the object to
    // change.
    EXPECT_EQ(plan.steps[3].target, "T21");
}

TEST(StructurePlan, ACreatedChannelIsTheTargetsKindWithItsFlagAndVoiceSettings) {
    using Type = discord::ChannelType;
    struct Row {
        const char* name;
        Type source;
        bool nsfw;
        std::optional<int> bitrate, user_limit;  // the source's
        int type;
        std::optional<int> sent_bitrate, sent_user_limit;
    };
    // Values are cut to the target's range and not dropped: 512000 becomes 384000, 1000 becomes
    // 8000, and a stage's limit of 10000 becomes 99. A user limit of 0 is sent as 0 and must not
    // be taken for a missing one. Kinds without a counterpart turn into text (0) or, for a stage,
    // voice (2).
    const Row rows[] = {
        {"text", Type::GUILD_TEXT, false, std::nullopt, std::nullopt, 0, std::nullopt, std::nullopt},
        {"NSFW text", Type::GUILD_TEXT, true, std::nullopt, std::nullopt, 0, std::nullopt, std::nullopt},
        {"announcement", Type::GUILD_ANNOUNCEMENT, true, std::nullopt, std::nullopt, 5, std::nullopt, std::nullopt},
        {"voice with its settings", Type::GUILD_VOICE, false, 96000, 12, 2, 96000, 12},
        {"voice without settings: the target's defaults", Type::GUILD_VOICE, false, std::nullopt, std::nullopt, 2,
         std::nullopt, std::nullopt},
        {"stage: a voice channel, its audience cut to what one holds", Type::GUILD_STAGE_VOICE, false, 64000, 10000,
         2, 64000, 99},
        {"a bitrate beyond the target's range", Type::GUILD_VOICE, false, 512000, 0, 2, 384000, 0},
        {"a bitrate below it", Type::GUILD_VOICE, false, 1000, 0, 2, 8000, 0},
        {"forum: text", Type::GUILD_FORUM, true, std::nullopt, std::nullopt, 0, std::nullopt, std::nullopt},
        {"media: text", Type::GUILD_MEDIA, false, std::nullopt, std::nullopt, 0, std::nullopt, std::nullopt},
        {"a text channel's stray voice settings are not sent", Type::GUILD_TEXT, false, 64000, 5, 0, std::nullopt,
         std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        discord::Channel c = source_channel(30, "c", std::nullopt, row.source);
        // The flag is set whatever the kind, and the expectation below is the same flag, so
        // turning a forum into a text channel must not lose it.
        c.nsfw = row.nsfw;
        c.bitrate = row.bitrate;
        c.user_limit = row.user_limit;
        // Empty maps leave the channel unmapped, so it is created, and without categories the plan
        // holds exactly this one step.
        const StructurePlan plan = gravlin::plan_structure({}, {c}, map_of({}), map_of({}), {}, false);
        ASSERT_EQ(plan.steps.size(), 1u);
        const StructureStep& step = plan.steps[0];
        EXPECT_EQ(step.kind, StructureStep::Kind::CREATE_CHANNEL);
        EXPECT_EQ(step.type, row.type);
        EXPECT_EQ(step.nsfw, row.nsfw);
        EXPECT_EQ(step.bitrate, row.sent_bitrate);
        EXPECT_EQ(step.user_limit, row.sent_user_limit);
    }
}

}  // namespace
