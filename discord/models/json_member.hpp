#pragma once
// Reading a member of one of Discord's objects. The API description marks many members
// nullable, so a member that is absent or JSON null takes the model's default; a member of the
// wrong type still fails the object. Pure functions.
#include <nlohmann/json.hpp>

#include <string_view>

namespace discord {

template <class T>
T member_or(const nlohmann::json& object, std::string_view key, T fallback) {
    auto it = object.find(key);
    if (it == object.end() || it->is_null()) return fallback;
    return it->template get<T>();
}

}  // namespace discord
