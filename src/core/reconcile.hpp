#pragma once
// Reconciliation of one kind of mapping with what the target lists: a mapping whose target
// object is gone is dropped (and only matched again by name on the next pass), an unmapped
// source item is linked to the target object of exactly its name unless another source item
// holds that object already. Used for channels, categories, roles, emojis and stickers. Loop
// thread only (it saves the state).
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "src/core/state.hpp"

namespace gravlin {

// A target listing as name -> id (of equal names the last listed wins) and the set of all ids.
struct TargetIndex {
    std::unordered_map<std::string, std::string> by_name;
    std::unordered_set<std::string> ids;

    TargetIndex() = default;
    explicit TargetIndex(const nlohmann::ordered_json& listed) { add(listed); }
    void add(const nlohmann::ordered_json& listed);
};

// A source item as reconciliation sees it.
struct NamedSource {
    std::string id;
    std::string name;
};

// The mapping changes of one pass, each list in source order.
struct ReconcilePlan {
    std::vector<std::string> drop;                         // source ids whose target is gone
    std::vector<std::pair<std::string, std::string>> add;  // source id, target id
    bool operator==(const ReconcilePlan&) const = default;
};

// `mapped`: the current mappings (source id -> target id), of the listed items at least. A pure
// decision; the item of a dropped mapping is matched by name only on the next pass.
ReconcilePlan plan_reconcile(const std::vector<NamedSource>& items, std::unordered_map<std::string, std::string> mapped,
                             const TargetIndex& target);

struct ReconcileCount {
    int added = 0;
    int removed = 0;
};

// `get`, `set` and `remove` are the MigrationState operations of one kind of mapping.
template <class Item, class Get, class Set, class Remove>
ReconcileCount reconcile(MigrationState& state, const std::vector<Item>& items, const TargetIndex& target, Get get,
                         Set set, Remove remove) {
    std::vector<NamedSource> named;
    named.reserve(items.size());
    std::unordered_map<std::string, std::string> mapped;
    for (const auto& item : items) {
        SourceId source(item.id);
        if (auto current = (state.*get)(source)) mapped.insert_or_assign(source.str(), std::move(*current));
        named.push_back({std::move(source).str(), item.name});
    }
    ReconcilePlan plan = plan_reconcile(named, std::move(mapped), target);
    for (const auto& source : plan.drop) (state.*remove)(SourceId(source));
    for (auto& [source, target_id] : plan.add)
        (state.*set)(SourceId(std::move(source)), TargetId(std::move(target_id)));
    return {static_cast<int>(plan.add.size()), static_cast<int>(plan.drop.size())};
}

}  // namespace gravlin
