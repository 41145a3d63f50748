/*
 * Sorts source categories and then source channels into creations, corrections or no write. The
 * categories created in the first loop are remembered for the second, because a mapped channel
 * under one of them has to move. Creations go straight into the plan, while moves and flag
 * corrections wait in their own lists and are appended last.
 */
#include "src/core/structure_plan.hpp"

#include <algorithm>
#include <iterator>
#include <set>
#include <utility>

namespace gravlin {

namespace {

std::optional<std::string> mapping(const OrderedStringMap& map, std::uint64_t source) {
    if (const auto* target = map.find(std::to_string(source))) return *target;
    return std::nullopt;
}

// What the target accepts of a voice channel's settings; a source value beyond it (a stage
// holds thousands) is brought within rather than refused, which would end the copy.
constexpr int MIN_BITRATE = 8000, MAX_BITRATE = 384000, MAX_USER_LIMIT = 99;

StructureStep creation(const discord::Channel& channel, std::optional<std::uint64_t> category) {
    StructureStep step{StructureStep::Kind::CREATE_CHANNEL, channel.id, channel.name, channel.topic, category, {}};
    step.type = target_channel_type(channel.type);
    step.nsfw = channel.nsfw;
    if (step.type == TARGET_VOICE) {
        // Absent settings stay absent, and present ones are clamped: a bitrate of 4000 becomes
        // 8000, a user limit of 10000 becomes 99.
        if (channel.bitrate) step.bitrate = std::clamp(*channel.bitrate, MIN_BITRATE, MAX_BITRATE);
        if (channel.user_limit) step.user_limit = std::clamp(*channel.user_limit, 0, MAX_USER_LIMIT);
    }
    return step;
}

}  // namespace

int target_channel_type(discord::ChannelType source) {
    switch (source) {
        case discord::ChannelType::GUILD_VOICE:
        case discord::ChannelType::GUILD_STAGE_VOICE: return TARGET_VOICE;
        case discord::ChannelType::GUILD_ANNOUNCEMENT: return TARGET_ANNOUNCEMENT;
        default: return TARGET_TEXT;
    }
}

StructurePlan plan_structure(const std::vector<discord::Channel>& categories,
                             const std::vector<discord::Channel>& channels, const OrderedStringMap& category_map,
                             const OrderedStringMap& channel_map, const TargetParents& target_parents, bool force,
                             const TargetNsfw& target_nsfw) {
    using Kind = StructureStep::Kind;
    StructurePlan plan;
    std::set<std::uint64_t> created_categories;
    for (const auto& category : categories) {
        // With `force` the mapping is not consulted, so a mapped category is created again and
        // also enters created_categories.
        if (!force && mapping(category_map, category.id)) continue;
        plan.steps.push_back({Kind::CREATE_CATEGORY, category.id, category.name, std::nullopt, std::nullopt, {}});
        created_categories.insert(category.id);
    }

    std::vector<StructureStep> moves;
    std::vector<StructureStep> flags;
    // Counts source items that need a write, not steps: a channel that both moves and changes its
    // flag adds two steps but counts once.
    int written = static_cast<int>(plan.steps.size());
    for (const auto& channel : channels) {
        const auto category = channel.category_id();
        auto mapped = force ? std::nullopt : mapping(channel_map, channel.id);
        if (!mapped) {
            plan.steps.push_back(creation(channel, category));
            ++written;
            continue;
        }
        std::optional<std::string> expected;
        if (category) expected = mapping(category_map, *category);
        std::optional<std::string> current;
        if (auto it = target_parents.find(*mapped); it != target_parents.end()) current = it->second;
        // A category created in this plan is tested by itself because its mapping may not exist
        // yet: `expected` and `current` could then both be absent and compare equal, and the
        // channel would stay outside its new category.
        const bool moves_now = (category && created_categories.contains(*category)) || current != expected;
        const auto listed = target_nsfw.find(*mapped);
        // A channel the target does not list has no known flag, so it gets no correction.
        const bool flag_differs = listed != target_nsfw.end() && listed->second != channel.nsfw;
        if (moves_now || flag_differs) ++written;
        // The flag step copies the target id and must be built before the move step, which moves
        // the string out of `mapped`.
        if (flag_differs) {
            StructureStep flag{Kind::SET_NSFW, channel.id, channel.name, std::nullopt, category, *mapped};
            flag.nsfw = channel.nsfw;
            flags.push_back(std::move(flag));
        }
        if (moves_now)
            moves.push_back({Kind::MOVE_CHANNEL, channel.id, channel.name, std::nullopt, category, std::move(*mapped)});
    }
    plan.steps.insert(plan.steps.end(), std::make_move_iterator(moves.begin()), std::make_move_iterator(moves.end()));
    plan.steps.insert(plan.steps.end(), std::make_move_iterator(flags.begin()), std::make_move_iterator(flags.end()));
    plan.skipped = static_cast<int>(categories.size() + channels.size()) - written;
    return plan;
}

}  // namespace gravlin
