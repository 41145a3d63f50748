#include "src/json_text.hpp"

#include <charconv>
#include <cstdint>
#include <stdexcept>

#include "net/json_bounds.hpp"

namespace gravlin {

std::string id_text(const nlohmann::ordered_json& value) {
    if (value.is_string()) return value.get<std::string>();
    if (value.is_number_unsigned()) return std::to_string(value.get<std::uint64_t>());
    if (value.is_number_integer()) return std::to_string(value.get<std::int64_t>());
    throw std::runtime_error("Expected an id, got " + net::json_excerpt(value));
}

std::optional<std::string> decimal_id(const nlohmann::ordered_json& value) {
    if (value.is_number_unsigned()) return std::to_string(value.get<std::uint64_t>());
    if (!value.is_string()) return std::nullopt;
    const auto& text = value.get_ref<const std::string&>();
    std::uint64_t id = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), id);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return text;
}

nlohmann::ordered_json optional_text(const std::optional<std::string>& text) {
    if (text) return *text;
    return nullptr;
}

}  // namespace gravlin
