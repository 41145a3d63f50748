#pragma once
// A text-to-text map that keeps the order of first insertion: overwriting a key keeps its
// place, a removed key that comes back goes to the end. Lookups are hashed, so a map of a
// million message ids stays fast. Not thread-safe (the loop thread owns it).
#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace gravlin {

class OrderedStringMap {
public:
    using Entry = std::pair<std::string, std::string>;

    OrderedStringMap() = default;
    OrderedStringMap(const OrderedStringMap& other) { *this = other; }
    OrderedStringMap& operator=(const OrderedStringMap& other);
    OrderedStringMap(OrderedStringMap&&) noexcept = default;
    OrderedStringMap& operator=(OrderedStringMap&&) noexcept = default;

    enum class SetResult { APPENDED, REPLACED, UNCHANGED };
    SetResult set(std::string key, std::string value);
    [[nodiscard]] const std::string* find(std::string_view key) const;
    [[nodiscard]] bool contains(std::string_view key) const { return find(key) != nullptr; }
    // True when the key was present.
    bool erase(std::string_view key);
    void clear();
    void reserve(std::size_t n) { index_.reserve(n); }

    [[nodiscard]] std::size_t size() const noexcept { return index_.size(); }
    [[nodiscard]] bool empty() const noexcept { return index_.empty(); }

    // Calls f(key, value) in insertion order.
    template <class F>
    void for_each(F&& f) const {
        for (const auto& slot : slots_)
            if (slot) f(slot->first, slot->second);
    }
    [[nodiscard]] std::vector<Entry> items() const;
    [[nodiscard]] std::vector<std::string> keys() const;

    bool operator==(const OrderedStringMap& other) const { return items() == other.items(); }

private:
    void compact();

    // A deque never moves its elements on push_back, so the index may view the stored keys.
    std::deque<std::optional<Entry>> slots_;
    std::unordered_map<std::string_view, std::size_t> index_;
};

}  // namespace gravlin
