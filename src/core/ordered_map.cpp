/*
 * Keeps entries in a deque in insertion order and finds them through a separate hash table whose
 * buckets hold an index into that deque. Erasing empties a slot but leaves it standing, so the
 * other indexes stay valid until compact renumbers the slots and refills the buckets. Probing
 * stops at the first empty bucket, so the table must never be full and no gap may open inside a
 * probe run; set and erase keep to that.
 */
#include "src/core/ordered_map.hpp"

#include <bit>
#include <functional>

namespace gravlin {

OrderedStringMap& OrderedStringMap::operator=(const OrderedStringMap& other) {
    // Without this check, clear() would empty the very map about to be copied. Copying through set
    // also leaves the other map's holes behind.
    if (this == &other) return *this;
    clear();
    reserve(other.size());
    other.for_each([this](const std::string& k, const std::string& v) { set(k, v); });
    return *this;
}

std::uint64_t OrderedStringMap::hash_of(std::string_view key) noexcept { return std::hash<std::string_view>{}(key); }

std::size_t OrderedStringMap::find_bucket(std::string_view key, std::uint64_t hash) const noexcept {
    if (buckets_.empty()) return EMPTY;
    // The size is a power of two, so the mask does the work of a modulo and lets the probe wrap
    // from the last bucket to the first.
    const std::size_t mask = buckets_.size() - 1;
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
        const auto& b = buckets_[i];
        if (b.slot == EMPTY) return EMPTY;
        if (b.hash == hash && slots_[b.slot]->first == key) return i;
    }
}

// Does not look for the key, so the caller must know it is absent and that a bucket is free.
void OrderedStringMap::place(std::uint64_t hash, std::size_t slot) {
    const std::size_t mask = buckets_.size() - 1;
    std::size_t i = hash & mask;
    while (buckets_[i].slot != EMPTY) i = (i + 1) & mask;
    buckets_[i] = {hash, slot};
}

void OrderedStringMap::rehash(std::size_t wanted) {
    std::vector<Bucket> old = std::move(buckets_);
    // Rounds up to a power of two, at least 16. Slots do not move, so the old buckets are placed
    // again from their stored hashes without reading a key.
    buckets_.assign(std::bit_ceil(std::max<std::size_t>(wanted, 16)), Bucket{});
    for (const auto& b : old)
        if (b.slot != EMPTY) place(b.hash, b.slot);
}

void OrderedStringMap::reserve(std::size_t n) {
    // At most 70% full keeps probe runs short.
    std::size_t wanted = n + n / 2 + 1;
    if (wanted > buckets_.size()) rehash(wanted);
}

OrderedStringMap::SetResult OrderedStringMap::set(std::string key, std::string value) {
    const auto hash = hash_of(key);
    auto b = find_bucket(key, hash);
    if (b != EMPTY) {
        auto& stored = slots_[buckets_[b].slot]->second;
        if (stored == value) return SetResult::UNCHANGED;
        stored = std::move(value);
        return SetResult::REPLACED;
    }
    // Grows before placing: with 16 buckets the twelfth key gives 120 > 112 and doubles them to
    // 32. An empty table gives 10 > 0 and starts at 16.
    if ((count_ + 1) * 10 > buckets_.size() * 7) rehash(buckets_.size() * 2);
    slots_.emplace_back(Entry{std::move(key), std::move(value)});
    place(hash, slots_.size() - 1);
    ++count_;
    return SetResult::APPENDED;
}

// The pointer survives later insertions, because a deque does not move its elements when it grows
// at the end. Erasing may compact the slots and end its validity.
const std::string* OrderedStringMap::find(std::string_view key) const {
    auto b = find_bucket(key, hash_of(key));
    return b == EMPTY ? nullptr : &slots_[buckets_[b].slot]->second;
}

bool OrderedStringMap::erase(std::string_view key) {
    auto i = find_bucket(key, hash_of(key));
    if (i == EMPTY) return false;
    slots_[buckets_[i].slot].reset();
    --count_;
    // Backward-shift deletion: pull later members of the probe run into the gap, so lookups
    // never need tombstones.
    const std::size_t mask = buckets_.size() - 1;
    for (std::size_t j = (i + 1) & mask; buckets_[j].slot != EMPTY; j = (j + 1) & mask) {
        std::size_t home = buckets_[j].hash & mask;
        // An entry may fill the gap at i only if its home is not between the gap and j, or a
        // lookup starting at home would miss it. With i = 3 and j = 5, home 3 moves and home 4
        // stays. The second form is for a run that wrapped: i = 15, j = 0, home 15 moves.
        bool movable = (j > i) ? (home <= i || home > j) : (home <= i && home > j);
        if (movable) {
            buckets_[i] = buckets_[j];
            i = j;
        }
    }
    buckets_[i] = Bucket{};
    // Holes cost memory and iteration time; squeeze them out once they outnumber the live keys.
    if (slots_.size() > 64 && slots_.size() > 2 * count_) compact();
    return true;
}

void OrderedStringMap::clear() {
    slots_.clear();
    buckets_.clear();
    count_ = 0;
}

void OrderedStringMap::compact() {
    std::deque<std::optional<Entry>> live;
    for (auto& slot : slots_)
        if (slot) live.emplace_back(std::move(slot));
    slots_ = std::move(live);
    std::fill(buckets_.begin(), buckets_.end(), Bucket{});
    // Every slot index has changed, so the buckets are filled anew; the table keeps its size.
    for (std::size_t i = 0; i < slots_.size(); ++i) place(hash_of(slots_[i]->first), i);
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
