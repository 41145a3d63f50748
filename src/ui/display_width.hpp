#pragma once
// Terminal column counts of UTF-8 text: emoji and East Asian wide characters take two columns,
// combining marks, joiners and variation selectors none. Pure functions; any thread.
#include <string_view>

#include "src/utf8.hpp"

namespace gravlin::ui {

// Columns of one code point (0, 1 or 2; control characters count 0).
int code_point_width(char32_t cp);

// Columns of a whole UTF-8 string.
int display_width(std::string_view utf8);

using gravlin::decode_utf8;

}  // namespace gravlin::ui
