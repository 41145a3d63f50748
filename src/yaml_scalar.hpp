#pragma once
// How a YAML 1.1 safe reader types a plain (unquoted) scalar, and how to write a text value so
// that it reads back as the same text. Pure functions; any thread.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace gravlin::yaml {

enum class Kind { NUL, BOOL, INT, FLOAT, TIMESTAMP, STR, MERGE, VALUE, MAP, SEQ };

// "null", "a boolean", "an integer", ... for error messages.
const char* kind_name(Kind kind);

// The type a YAML 1.1 reader resolves a plain scalar to (never MAP or SEQ).
Kind resolve_plain(std::string_view text);

// Values of plain scalars of the matching kind (underscores, 0x, 0b, octal, base 60).
std::optional<std::int64_t> parse_int(std::string_view text);
double parse_float(std::string_view text);
bool parse_bool(std::string_view text);

// A scalar that reads back as exactly `text` (bare, single- or double-quoted).
std::string quote_text(std::string_view text);

}  // namespace gravlin::yaml
