#pragma once
// PartialEmoji: the emoji of a reaction or reaction event, either a unicode emoji (no id) or a
// custom emoji of a community (with id). A plain value, any thread.
#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>

#include <nlohmann/json.hpp>

namespace corvane {

struct PartialEmoji {
    std::optional<std::string> name;
    std::optional<std::uint64_t> id;
    bool animated = false;

    // "id" missing, null, empty or 0 gives a unicode emoji.
    [[nodiscard]] static PartialEmoji from_data(const nlohmann::ordered_json& data);

    [[nodiscard]] bool is_unicode_emoji() const noexcept { return !id; }
    [[nodiscard]] bool is_custom_emoji() const noexcept { return id.has_value(); }

    // A unicode emoji: its name. A custom one: <:name:id>, or <a:name:id> when animated.
    [[nodiscard]] std::string to_string() const;
    [[nodiscard]] std::string repr() const;

    // `animated` is ignored: the service may or may not report it for the same emoji.
    friend bool operator==(const PartialEmoji& a, const PartialEmoji& b) noexcept {
        return a.id == b.id && a.name == b.name;
    }
};

std::string to_string(const PartialEmoji& emoji);
std::ostream& operator<<(std::ostream& os, const PartialEmoji& emoji);

}  // namespace corvane

template <>
struct std::hash<corvane::PartialEmoji> {
    std::size_t operator()(const corvane::PartialEmoji& e) const noexcept;
};
