#pragma once
// Reading a member of one of Discord's objects. The API description marks many members
// nullable, so a member that is absent or JSON null takes the model's default; a member of the
// wrong type still fails the object, and so does a number the member's type cannot hold
// (converting it would be undefined for a float, another number for an integer). Pure functions.
#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "discord/errors.hpp"
#include "net/json_bounds.hpp"

namespace discord {

namespace detail {

// Whether the JSON number `value` lies within the integer type T, a fraction cut off.
template <class T>
bool number_fits(const nlohmann::json& value) {
    if (value.is_number_unsigned()) return std::in_range<T>(value.get<std::uint64_t>());
    if (value.is_number_integer()) return std::in_range<T>(value.get<std::int64_t>());
    const double number = value.get<double>();
    // 2^digits is a power of two, so exact as a double; the lower bound is conservative for
    // 64-bit types, whose minimum minus one no double holds.
    const double above = std::ldexp(1.0, std::numeric_limits<T>::digits);
    const double below = std::is_signed_v<T> ? -above - 1.0 : -1.0;
    return std::isfinite(number) && number > below && number < above;
}

}  // namespace detail

template <class T>
T member_or(const nlohmann::json& object, std::string_view key, T fallback) {
    auto it = object.find(key);
    if (it == object.end() || it->is_null()) return fallback;
    if constexpr (std::is_integral_v<T> && !std::is_same_v<T, bool>) {
        if (it->is_number() && !detail::number_fits<T>(*it))
            throw DiscordException("Discord sent a number out of range in \"" + std::string(key) +
                                   "\": " + net::json_excerpt(*it));
    }
    return it->template get<T>();
}

}  // namespace discord
