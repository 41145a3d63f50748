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

}  // namespace gravlin
