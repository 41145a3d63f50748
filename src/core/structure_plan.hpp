#pragma once
// The structure copy's plan: which source categories and channels get a new copy in the target
// and which mapped channels move to another parent, in the order the copy writes them. A pure
// decision over the source listing, the mappings and the target's listing; no I/O, any thread.
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "discord/models/channel.hpp"
#include "src/core/ordered_map.hpp"

namespace gravlin {

// Each target channel's parent as the target lists it, by channel id; absent for a channel
// outside any category.
using TargetParents = std::unordered_map<std::string, std::optional<std::string>>;

struct StructureStep {
    enum class Kind { CREATE_CATEGORY, CREATE_CHANNEL, MOVE_CHANNEL };
    Kind kind = Kind::CREATE_CHANNEL;
    std::uint64_t source = 0;  // the source category or channel
    std::string name;
    std::optional<std::string> topic;  // CREATE_CHANNEL
    // The source category a channel goes under, absent for none. Its target is looked up when
    // the step is carried out, so a category created earlier in the same plan counts.
    std::optional<std::uint64_t> category;
    std::string target;  // MOVE_CHANNEL: the mapped target channel
};

struct StructurePlan {
    // Every category creation first, then every channel creation, then every move; each phase
    // in source order.
    std::vector<StructureStep> steps;
    int skipped = 0;  // source categories and channels that need no write
};

// Without `force`, a mapped category or channel is not created again (whether the target still
// lists it is the reconciliation's concern, which runs before a copy). A mapped channel moves
// when its category is created in this plan or the parent the target lists differs from its
// category's mapping. With `force` everything is created again and nothing moves.
StructurePlan plan_structure(const std::vector<discord::Channel>& categories,
                             const std::vector<discord::Channel>& channels, const OrderedStringMap& category_map,
                             const OrderedStringMap& channel_map, const TargetParents& target_parents, bool force);

}  // namespace gravlin
