#pragma once
// The text layout of state.json: ASCII-only JSON strings, members of 8 spaces, sections of 4,
// and a reader that fills insertion-ordered maps straight from the parser's events (a DOM of
// a million-member object would cost seconds). Pure functions; any thread.
#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "src/core/ordered_map.hpp"

namespace gravlin::state_json {

// File order of the members. The last, the messages whose copy is not finished, is written only
// when it holds any, so a file without such messages reads as it always did.
inline constexpr std::size_t MEMBER_COUNT = 8;
inline constexpr std::array<std::string_view, MEMBER_COUNT> MEMBER_NAMES = {
    "channels", "categories", "roles", "emojis", "stickers", "last_message_timestamps", "messages",
    "unfinished_messages"};
// Written only when not empty (see MEMBER_NAMES).
[[nodiscard]] constexpr bool optional_member(std::size_t index) { return index == MEMBER_COUNT - 1; }

// Appends `s` as a JSON string: non-ASCII as \uXXXX (surrogate pairs above U+FFFF), DEL and
// control characters escaped, lower-case hex.
void append_json_string(std::string& out, std::string_view s);

// One member line of a section, without the separator: 8 blanks, "key": "value".
void append_member(std::string& out, std::string_view key, std::string_view value);

// The body of a section: the member lines joined by ",\n".
std::string render_body(const OrderedStringMap& map);

// The whole file from the maps in file order, built from scratch.
std::string render_file(const std::array<const OrderedStringMap*, MEMBER_COUNT>& maps);

// Parses `text`; fills maps[i] from member MEMBER_NAMES[i] (missing members stay empty).
// Non-text scalar values are kept as their JSON text (null as empty text). Throws
// std::runtime_error for a syntax error, a top level that is not an object, or a member
// that is not an object of scalars.
void parse_file(std::string_view text, const std::array<OrderedStringMap*, MEMBER_COUNT>& maps);

}  // namespace gravlin::state_json
