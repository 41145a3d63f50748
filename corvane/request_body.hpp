#pragma once
// Small helpers the endpoint files share to assemble JSON bodies and queries. Any thread.
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "corvane/snowflake.hpp"

namespace corvane::body {

using Json = nlohmann::ordered_json;

// Sets `key` only when `value` is present.
template <class T>
void put(Json& body, const char* key, const std::optional<T>& value) {
    if (value) body[key] = *value;
}
// Sets `key` to the id as given (integer or text) when present.
void put_id(Json& body, const char* key, const std::optional<Snowflake>& value);
// Sets `key` to the decimal text of the value when present.
void put_text(Json& body, const char* key, const std::optional<Snowflake>& value);
// The ids as an array of decimal texts.
Json id_texts(const std::vector<Snowflake>& ids);
// Copies the members of `extra` (an object; null means none) into `body`, last and overriding.
void merge_extra(Json& body, const Json& extra);

}  // namespace corvane::body
