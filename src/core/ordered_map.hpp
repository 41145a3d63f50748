#pragma once
// A text-to-text map that keeps the order of first insertion: overwriting a key keeps its
// place, a removed key that comes back goes to the end. Lookups are hashed, so a map of a
// million message ids stays fast. Not thread-safe (the loop thread owns it).
#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <cstdint>
#include <utility>
#include <vector>

namespace gravlin {

class OrderedStringMap {
public:
    using Entry = std::pair<std::string, std::string>;

    OrderedStringMap() = default;
    OrderedStringMap(const OrderedStringMap& other) { *this = other; }
    OrderedStringMap& operator=(const OrderedStringMap& other);
    OrderedStringMap(OrderedStringMap&& other) noexcept
        : slots_(std::move(other.slots_)), buckets_(std::move(other.buckets_)), count_(std::exchange(other.count_, 0)) {
        other.clear();
    }
    OrderedStringMap& operator=(OrderedStringMap&& other) noexcept {
        if (this == &other) return *this;
        slots_ = std::move(other.slots_);
        buckets_ = std::move(other.buckets_);
        count_ = std::exchange(other.count_, 0);
        other.clear();
        return *this;
    }

    enum class SetResult { APPENDED, REPLACED, UNCHANGED };
    SetResult set(std::string key, std::string value);
    [[nodiscard]] const std::string* find(std::string_view key) const;
    [[nodiscard]] bool contains(std::string_view key) const { return find(key) != nullptr; }
    // True when the key was present.
    bool erase(std::string_view key);
    void clear();
    void reserve(std::size_t n);

    [[nodiscard]] std::size_t size() const noexcept { return count_; }
    [[nodiscard]] bool empty() const noexcept { return count_ == 0; }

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
    // Open addressing with linear probing: a probe compares stored hashes first, so inserting a
    // new key rarely touches another key's text (with a million keys every touch is a cache miss).
    struct Bucket {
        std::uint64_t hash = 0;
        std::size_t slot = EMPTY;
    };
    static constexpr std::size_t EMPTY = static_cast<std::size_t>(-1);
    static std::uint64_t hash_of(std::string_view key) noexcept;
    // The bucket holding `key`, or EMPTY.
    std::size_t find_bucket(std::string_view key, std::uint64_t hash) const noexcept;
    void place(std::uint64_t hash, std::size_t slot);
    void rehash(std::size_t buckets);
    void compact();

    std::deque<std::optional<Entry>> slots_;  // insertion order; erased entries leave holes
    std::vector<Bucket> buckets_;             // size is a power of two, or zero
    std::size_t count_ = 0;
};

}  // namespace gravlin
