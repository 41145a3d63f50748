#pragma once
// Readers for the members of service JSON objects, shared by every model's from_data. Pure
// functions, any thread. They encode the house rules once: ids arrive as decimal text or as
// numbers, and a malformed id fails; a missing required member, or a required member of the
// wrong kind, fails with std::invalid_argument naming the member. Optional members treat
// missing, null and a value of the wrong kind alike (the default): a service that sends "flags"
// as text must not cost the whole record.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace corvane::detail {

using Json = nlohmann::ordered_json;

// Plain decimal digits that fit in 64 bits; no sign, blanks or other notation.
[[nodiscard]] std::uint64_t parse_snowflake_text(std::string_view text);
// A non-negative integer number or decimal text.
[[nodiscard]] std::uint64_t parse_snowflake(const Json& value, std::string_view member);

[[nodiscard]] const Json& required(const Json& data, std::string_view member);
[[nodiscard]] const Json& required_object(const Json& data, std::string_view member);

[[nodiscard]] std::uint64_t required_snowflake(const Json& data, std::string_view member);
// Missing, null, empty text, the number 0 (or false) give absent; the text "0" gives the id 0.
[[nodiscard]] std::optional<std::uint64_t> optional_snowflake(const Json& data,
                                                              std::string_view member);
// Each element converted (a malformed element fails); missing, null or not a list gives an
// empty list.
[[nodiscard]] std::vector<std::uint64_t> snowflake_list(const Json& data, std::string_view member);

[[nodiscard]] std::string required_text(const Json& data, std::string_view member);
[[nodiscard]] std::string text_or(const Json& data, std::string_view member,
                                  std::string fallback);
[[nodiscard]] std::optional<std::string> optional_text(const Json& data, std::string_view member);

[[nodiscard]] std::int64_t integer_or(const Json& data, std::string_view member,
                                      std::int64_t fallback);
[[nodiscard]] std::optional<std::int64_t> optional_integer(const Json& data,
                                                           std::string_view member);
[[nodiscard]] bool bool_or(const Json& data, std::string_view member, bool fallback);

// The array member, or null when it is missing, null or not an array.
[[nodiscard]] const Json* optional_array(const Json& data, std::string_view member);
// A JSON array member kept unparsed; missing, null or not a list gives an empty list.
[[nodiscard]] std::vector<Json> object_list(const Json& data, std::string_view member);

}  // namespace corvane::detail
