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
// Each target channel's NSFW flag as the target lists it, by channel id.
using TargetNsfw = std::unordered_map<std::string, bool>;

// The target's channel kinds: text, voice and announcement.
inline constexpr int TARGET_TEXT = 0, TARGET_VOICE = 2, TARGET_ANNOUNCEMENT = 5;
// What a source channel becomes: voice and stage channels voice channels, announcement channels
// announcement channels, every other kind (text, forum, media) a text channel.
[[nodiscard]] int target_channel_type(discord::ChannelType source);

struct StructureStep {
    enum class Kind { CREATE_CATEGORY, CREATE_CHANNEL, MOVE_CHANNEL, SET_NSFW };
    Kind kind = Kind::CREATE_CHANNEL;
    std::uint64_t source = 0;  // the source category or channel
    std::string name;
    std::optional<std::string> topic;  // CREATE_CHANNEL
    // The source category a channel goes under, absent for none. Its target is looked up when
    // the step is carried out, so a category created earlier in the same plan counts.
    std::optional<std::uint64_t> category;
    std::string target;  // MOVE_CHANNEL, SET_NSFW: the mapped target channel
    // CREATE_CHANNEL: the target kind and its settings; SET_NSFW: the flag to set.
    int type = TARGET_TEXT;
    bool nsfw = false;
    std::optional<int> bitrate = std::nullopt;     // voice only, within what the target accepts
    std::optional<int> user_limit = std::nullopt;  // voice only, within what the target accepts
};

struct StructurePlan {
    // Every category creation first, then every channel creation, then every move, then every
    // NSFW flag correction; each phase in source order.
    std::vector<StructureStep> steps;
    int skipped = 0;  // source categories and channels that need no write
};

// Without `force`, a mapped category or channel is not created again (whether the target still
// lists it is the reconciliation's concern, which runs before a copy). A mapped channel moves
// when its category is created in this plan or the parent the target lists differs from its
// category's mapping. A mapped channel keeps the kind it has; its NSFW flag is set when the
// target lists it with another. With `force` everything is created again and nothing changes.
StructurePlan plan_structure(const std::vector<discord::Channel>& categories,
                             const std::vector<discord::Channel>& channels, const OrderedStringMap& category_map,
                             const OrderedStringMap& channel_map, const TargetParents& target_parents, bool force,
                             const TargetNsfw& target_nsfw = {});

}  // namespace gravlin
