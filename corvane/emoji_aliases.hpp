#pragma once
// Emoji alias names (":thumbs_up:", ":+1:") to emoji characters. The table is built once from
// the Unicode emoji list plus a few common short names; read-only afterwards, any thread.
#include <optional>
#include <string>
#include <string_view>

namespace corvane {

// The emoji character(s) an alias names, colons included in `alias`; none when unknown.
std::optional<std::string_view> emoji_for_alias(std::string_view alias);

// `text` with every colon-enclosed known alias replaced by its emoji; unknown names stay.
std::string emojize(std::string_view text);

}  // namespace corvane
