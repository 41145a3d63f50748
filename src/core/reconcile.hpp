#pragma once
// Reconciliation of one kind of mapping with what the target lists: a mapping whose target
// object is gone is dropped (and only matched again by name on the next pass), an unmapped
// source item is linked to the target object of exactly its name. Used for channels,
// categories, roles, emojis and stickers. Loop thread only (it saves the state).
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

struct ReconcileCount {
    int added = 0;
    int removed = 0;
};

// `get`, `set` and `remove` are the MigrationState operations of one kind of mapping.
template <class Item, class Get, class Set, class Remove>
ReconcileCount reconcile(MigrationState& state, const std::vector<Item>& items, const TargetIndex& target, Get get,
                         Set set, Remove remove) {
    ReconcileCount count;
    for (const auto& item : items) {
        SourceId source(item.id);
        if (auto mapped = (state.*get)(source)) {
            if (!target.ids.contains(*mapped)) {
                (state.*remove)(source);
                ++count.removed;
            }
        } else if (auto match = target.by_name.find(item.name); match != target.by_name.end()) {
            (state.*set)(std::move(source), TargetId(match->second));
            ++count.added;
        }
    }
    return count;
}

}  // namespace gravlin
