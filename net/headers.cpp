/*
 * Keeps headers in a plain vector in insertion order; lookup and removal are linear scans matching
 * names through iequals, so set moves a replaced header to the end.
 */
#include "net/headers.hpp"

#include <algorithm>

namespace net {

bool iequals(std::string_view a, std::string_view b) noexcept {
    // The size check comes first because std::equal reads as many characters of b as a has.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
               return lower(x) == lower(y);
           });
}

void Headers::set(std::string name, std::string value) {
    erase(name);
    items_.emplace_back(std::move(name), std::move(value));
}

void Headers::add(std::string name, std::string value) { items_.emplace_back(std::move(name), std::move(value)); }

void Headers::erase(std::string_view name) {
    std::erase_if(items_, [&](const auto& h) { return iequals(h.first, name); });
}

std::optional<std::string> Headers::get(std::string_view name) const {
    for (const auto& [n, v] : items_)
        if (iequals(n, name)) return v;
    return std::nullopt;
}

}  // namespace net
