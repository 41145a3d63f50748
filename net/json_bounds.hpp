#pragma once
// How much of a service's JSON reply the clients take and show. A reply is refused before it is
// parsed when it nests deeper than any real reply does: copying, printing or comparing such a
// value recurses once per level and would run out of stack. An error text shows a bad value as
// a short, flat excerpt, never the whole of it. Pure functions; any thread.
#include <cstddef>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace net {

// Deeper than any reply either service sends, and far below what a thread's stack survives.
inline constexpr std::size_t MAX_JSON_DEPTH = 512;

// Whether the arrays and objects of the JSON text `json` nest more than `levels` deep. Reads
// only brackets outside strings, so it holds for text that is not JSON at all.
[[nodiscard]] bool nested_deeper_than(std::string_view json, std::size_t levels = MAX_JSON_DEPTH);

// The words an error text uses for a reply refused by nested_deeper_than.
[[nodiscard]] std::string too_deep_text(std::string_view reply_name);

// At most this many bytes of a string value appear in an excerpt.
inline constexpr std::size_t EXCERPT_TEXT_BYTES = 64;

// A string cut to EXCERPT_TEXT_BYTES at a character boundary, with "..." when cut.
[[nodiscard]] std::string excerpt_text(std::string_view text);

// `value` for an error text: a number, true, false or null as written; a string quoted and cut;
// an array or object by its kind and size alone ("an array of 3 elements").
template <class BasicJson>
[[nodiscard]] std::string json_excerpt(const BasicJson& value) {
    const auto count = [&](const char* one, const char* many) {
        return std::to_string(value.size()) + (value.size() == 1 ? one : many);
    };
    if (value.is_array()) return "an array of " + count(" element", " elements");
    if (value.is_object()) return "an object of " + count(" member", " members");
    if (value.is_string()) {
        const BasicJson cut = excerpt_text(value.template get_ref<const std::string&>());
        return cut.dump(-1, ' ', false, BasicJson::error_handler_t::replace);
    }
    return value.dump();
}

}  // namespace net
