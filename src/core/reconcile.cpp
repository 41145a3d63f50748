#include "src/core/reconcile.hpp"

#include "src/json_text.hpp"

namespace gravlin {

void TargetIndex::add(const nlohmann::ordered_json& listed) {
    if (!listed.is_array()) return;
    for (const auto& item : listed) {
        if (!item.is_object() || !item.contains("id")) continue;
        std::string id = id_text(item["id"]);
        if (auto name = item.find("name"); name != item.end() && name->is_string() && !name->get<std::string>().empty())
            by_name[name->get<std::string>()] = id;
        ids.insert(std::move(id));
    }
}

ReconcilePlan plan_reconcile(const std::vector<NamedSource>& items, std::unordered_map<std::string, std::string> mapped,
                             const TargetIndex& target) {
    // `mapped` follows the plan's own changes, so an item listed twice is decided as the state
    // would decide it after the first.
    ReconcilePlan plan;
    // A target already standing for one source item is not given to another of the same name:
    // two source channels copied into one would interleave there.
    std::unordered_set<std::string> taken;
    for (const auto& [source, target_id] : mapped)
        if (target.ids.contains(target_id)) taken.insert(target_id);
    for (const auto& item : items) {
        if (auto it = mapped.find(item.id); it != mapped.end()) {
            if (!target.ids.contains(it->second)) {
                plan.drop.push_back(item.id);
                mapped.erase(it);
            }
        } else if (auto match = target.by_name.find(item.name);
                   match != target.by_name.end() && taken.insert(match->second).second) {
            plan.add.emplace_back(item.id, match->second);
            mapped.emplace(item.id, match->second);
        }
    }
    return plan;
}

}  // namespace gravlin
