/*
 * Fills JSON request bodies, leaving out absent values so that a key appears only when the caller
 * gave one.
 */
#include "corvane/request_body.hpp"

#include <stdexcept>

namespace corvane::body {

void put_id(Json& body, const char* key, const std::optional<Snowflake>& value) {
    if (value) body[key] = value->to_json();
}

void put_text(Json& body, const char* key, const std::optional<Snowflake>& value) {
    if (value) body[key] = value->str();
}

Json id_texts(const std::vector<Snowflake>& ids) {
    // Starting as an array makes an empty list give [] instead of null.
    Json out = Json::array();
    for (const auto& id : ids) out.push_back(id.str());
    return out;
}

void merge_extra(Json& body, const Json& extra) {
    if (extra.is_null()) return;
    // Checked before the loop, so a refused `extra` leaves `body` unchanged.
    if (!extra.is_object()) throw std::invalid_argument("extra fields must be a JSON object");
    for (const auto& [key, value] : extra.items()) body[key] = value;
}

}  // namespace corvane::body
