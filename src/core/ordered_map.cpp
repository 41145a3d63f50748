#include "src/core/ordered_map.hpp"

namespace gravlin {

OrderedStringMap& OrderedStringMap::operator=(const OrderedStringMap& other) {
    if (this == &other) return *this;
    clear();
    other.for_each([this](const std::string& k, const std::string& v) { set(k, v); });
    return *this;
}

OrderedStringMap::SetResult OrderedStringMap::set(std::string key, std::string value) {
    auto it = index_.find(key);
    if (it != index_.end()) {
        auto& stored = slots_[it->second]->second;
        if (stored == value) return SetResult::UNCHANGED;
        stored = std::move(value);
        return SetResult::REPLACED;
    }
    slots_.emplace_back(Entry{std::move(key), std::move(value)});
    index_.emplace(slots_.back()->first, slots_.size() - 1);
    return SetResult::APPENDED;
}

const std::string* OrderedStringMap::find(std::string_view key) const {
    auto it = index_.find(key);
    return it == index_.end() ? nullptr : &slots_[it->second]->second;
}

bool OrderedStringMap::erase(std::string_view key) {
    auto it = index_.find(key);
    if (it == index_.end()) return false;
    std::size_t slot = it->second;
    index_.erase(it);
    slots_[slot].reset();
    // Holes cost memory and iteration time; squeeze them out once they outnumber the live keys.
    if (slots_.size() > 64 && slots_.size() > 2 * index_.size()) compact();
    return true;
}

void OrderedStringMap::clear() {
    index_.clear();
    slots_.clear();
}

void OrderedStringMap::compact() {
    std::deque<std::optional<Entry>> live;
    for (auto& slot : slots_)
        if (slot) live.emplace_back(std::move(slot));
    slots_ = std::move(live);
    index_.clear();
    for (std::size_t i = 0; i < slots_.size(); ++i) index_.emplace(slots_[i]->first, i);
}

std::vector<OrderedStringMap::Entry> OrderedStringMap::items() const {
    std::vector<Entry> out;
    out.reserve(size());
    for_each([&out](const std::string& k, const std::string& v) { out.emplace_back(k, v); });
    return out;
}

std::vector<std::string> OrderedStringMap::keys() const {
    std::vector<std::string> out;
    out.reserve(size());
    for_each([&out](const std::string& k, const std::string&) { out.push_back(k); });
    return out;
}

}  // namespace gravlin
