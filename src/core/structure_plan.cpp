#include "src/core/structure_plan.hpp"

#include <iterator>
#include <set>
#include <utility>

namespace gravlin {

namespace {

std::optional<std::string> mapping(const OrderedStringMap& map, std::uint64_t source) {
    if (const auto* target = map.find(std::to_string(source))) return *target;
    return std::nullopt;
}

}  // namespace

StructurePlan plan_structure(const std::vector<discord::Channel>& categories,
                             const std::vector<discord::Channel>& channels, const OrderedStringMap& category_map,
                             const OrderedStringMap& channel_map, const TargetParents& target_parents, bool force) {
    using Kind = StructureStep::Kind;
    StructurePlan plan;
    std::set<std::uint64_t> created_categories;
    for (const auto& category : categories) {
        if (!force && mapping(category_map, category.id)) continue;
        plan.steps.push_back({Kind::CREATE_CATEGORY, category.id, category.name, std::nullopt, std::nullopt, {}});
        created_categories.insert(category.id);
    }

    std::vector<StructureStep> moves;
    for (const auto& channel : channels) {
        const auto category = channel.category_id();
        auto mapped = force ? std::nullopt : mapping(channel_map, channel.id);
        if (!mapped) {
            plan.steps.push_back({Kind::CREATE_CHANNEL, channel.id, channel.name, channel.topic, category, {}});
            continue;
        }
        std::optional<std::string> expected;
        if (category) expected = mapping(category_map, *category);
        std::optional<std::string> current;
        if (auto it = target_parents.find(*mapped); it != target_parents.end()) current = it->second;
        if ((category && created_categories.contains(*category)) || current != expected)
            moves.push_back({Kind::MOVE_CHANNEL, channel.id, channel.name, std::nullopt, category, std::move(*mapped)});
    }
    plan.steps.insert(plan.steps.end(), std::make_move_iterator(moves.begin()), std::make_move_iterator(moves.end()));
    plan.skipped = static_cast<int>(categories.size() + channels.size() - plan.steps.size());
    return plan;
}

}  // namespace gravlin
