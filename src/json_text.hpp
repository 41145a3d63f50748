#pragma once
// Texts inside the services' JSON: ids read as decimal text, and optional texts written as a
// member that is either a string or null. Every room of the tool reads and writes these the
// same way, so they live here below all of them. Pure functions; any thread.
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace gravlin {

// A member holding an id as decimal text, whether the service sent a string or a number;
// anything else throws std::runtime_error.
std::string id_text(const nlohmann::ordered_json& value);

// An id that is decimal digits within 64 bits, as a string or an unsigned number; absent for
// anything else (other text, a negative or fractional number, null, an object).
std::optional<std::string> decimal_id(const nlohmann::ordered_json& value);

// The text, or JSON null when absent.
nlohmann::ordered_json optional_text(const std::optional<std::string>& text);

}  // namespace gravlin
