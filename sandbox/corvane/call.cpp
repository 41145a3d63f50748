/*
 * Holds the checks that route handlers run before they act: finding records, parsing the body and
 * reading single members of it. Refusals leave as ApiError, so a handler can use what it gets back
 * without testing for an error. The body member readers give nullopt for an absent member, which
 * lets a handler tell "not sent" from a sent value. The image reader also changes state, as it
 * puts the decoded bytes in the store.
 */
#include "sandbox/corvane/call.hpp"

#include <charconv>
#include <limits>

#include "net/base64.hpp"

namespace sandbox::corvane {

std::optional<std::string> Call::query(std::string_view name) const {
    // With a repeated name the first value wins.
    for (const auto& [k, v] : request.query)
        if (k == name) return v;
    return std::nullopt;
}

Json Call::json_body() const {
    if (request.body.empty()) return Json::object();
    Json body;
    try {
        body = Json::parse(request.body);
    } catch (const Json::parse_error&) {
        throw ApiError(400, "INVALID_JSON", "The request body contains invalid JSON.");
    }
    // Valid JSON such as [] or 3 gets this far; the member readers look up keys, so only an object
    // may pass.
    if (!body.is_object()) throw ApiError(400, "INVALID_JSON", "The request body must be a JSON object.");
    return body;
}

GuildRecord& Call::guild(const std::string& id) const {
    GuildRecord* g = store.find_guild(id);
    if (!g) throw not_found("guild");
    if (!g->bot_member) throw ApiError(403, "MISSING_ACCESS", "Missing Access");
    return *g;
}

ChannelRecord& Call::channel(const std::string& id) const {
    ChannelRecord* c = store.find_channel(id);
    if (!c) throw not_found("channel");
    // Called for its checks alone: a channel is refused with the same 404 or 403 as its guild.
    guild(c->guild_id());
    return *c;
}

Json& Call::webhook(const std::string& id) const {
    Json* w = store.find_webhook(id);
    if (!w) throw not_found("webhook");
    return *w;
}

Response reply(int status, const Json& body) { return json_response(status, body.dump()); }
Response no_content() { return empty_response(204); }

// The reference points into `list`, so it holds only until the vector grows or loses elements.
Json& find_by_id(std::vector<Json>& list, const std::string& id, const std::string& what) {
    for (auto& item : list)
        if (item["id"] == id) return item;
    throw not_found(what);
}

// Counts code points by skipping continuation bytes (binary 10xxxxxx): "é" is the two bytes C3 A9
// and counts as 1.
std::size_t utf8_length(std::string_view s) {
    std::size_t n = 0;
    for (unsigned char c : s)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

std::optional<std::string> text_member(const Json& body, const char* field, std::size_t min_len, std::size_t max_len) {
    if (!body.contains(field)) return std::nullopt;
    const auto& v = body[field];
    if (!v.is_string()) throw invalid_field(field, "Must be a string.");
    const auto text = v.get<std::string>();
    const auto len = utf8_length(text);
    if (len < min_len || len > max_len)
        throw invalid_field(field, "Must be between " + std::to_string(min_len) + " and " + std::to_string(max_len) +
                                       " in length.");
    return text;
}

std::optional<long long> int_member(const Json& body, const char* field, long long min, long long max) {
    if (!body.contains(field)) return std::nullopt;
    const auto& v = body[field];
    // 5.0 is refused too, since the parser keeps it as a floating-point number.
    if (!v.is_number_integer()) throw invalid_field(field, "Must be an integer.");
    const auto n = v.get<long long>();
    if (n < min || n > max)
        throw invalid_field(field, "Must be between " + std::to_string(min) + " and " + std::to_string(max) + ".");
    return n;
}

std::optional<bool> bool_member(const Json& body, const char* field) {
    if (!body.contains(field)) return std::nullopt;
    if (!body[field].is_boolean()) throw invalid_field(field, "Must be a boolean.");
    return body[field].get<bool>();
}

namespace {
// For an unsigned type from_chars takes no sign or leading space, the end check refuses "12a", and
// a value too large for 64 bits comes back as an error.
bool is_decimal(std::string_view s) {
    std::uint64_t v = 0;
    const auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    return !s.empty() && ec == std::errc{} && p == s.data() + s.size();
}
}  // namespace

std::optional<std::string> id_member(const Json& body, const char* field) {
    if (!body.contains(field)) return std::nullopt;
    const auto& v = body[field];
    // Callers must tell three results apart: nullopt for absent, empty text for an explicit null,
    // and an id.
    if (v.is_null()) return std::string();
    if (v.is_number_unsigned()) return std::to_string(v.get<std::uint64_t>());
    if (v.is_number_integer() && v.get<long long>() >= 0) return std::to_string(v.get<long long>());
    // The text is passed on unchanged, so "007" keeps its zeros and does not equal "7" in a text
    // comparison.
    if (v.is_string() && is_decimal(v.get<std::string>())) return v.get<std::string>();
    throw invalid_field(field, "Value is not a snowflake.");
}

// Unlike in id_member, an explicit null has no meaning here and falls through to the 400.
std::optional<std::string> permissions_member(const Json& body, const char* field) {
    if (!body.contains(field)) return std::nullopt;
    const auto& v = body[field];
    if (v.is_number_unsigned()) return std::to_string(v.get<std::uint64_t>());
    if (v.is_number_integer() && v.get<long long>() >= 0) return std::to_string(v.get<long long>());
    if (v.is_string() && is_decimal(v.get<std::string>())) return v.get<std::string>();
    throw invalid_field(field, "Must be a permission integer.");
}

Json image_member(Store& store, const Json& value, const char* field, bool allow_empty) {
    if (value.is_null()) return nullptr;
    if (!value.is_string()) throw invalid_field(field, "Must be a data URI string.");
    const auto text = value.get<std::string>();
    static const char* const TYPES[] = {"image/png", "image/jpeg", "image/gif", "image/webp"};
    for (const char* type : TYPES) {
        const std::string prefix = std::string("data:") + type + ";base64,";
        // The prefix must match to the letter, case included; the type stored with the image is
        // the one it declares.
        if (!text.starts_with(prefix)) continue;
        std::string bytes;
        try {
            bytes = net::base64_decode(std::string_view(text).substr(prefix.size()));
        } catch (const std::invalid_argument&) {
            throw invalid_field(field, "Invalid image data: bad base64.");
        }
        if (bytes.empty() && !allow_empty) throw invalid_field(field, "Invalid image data: empty.");
        return store.store_image(StoredImage{type, std::move(bytes)});
    }
    throw invalid_field(field, "Invalid image data: expected a data URI of a PNG, JPEG, GIF or WebP image.");
}

}  // namespace sandbox::corvane
