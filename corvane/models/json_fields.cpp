/*
 * Reads typed values out of JSON objects for the models. Nearly every reader goes through find,
 * which folds a missing member and null into one null pointer; the caller then either throws
 * through fail or returns a default. Ids are stricter than other optional values: once present and
 * not one of the "not set" forms, they must parse. Readers that return a reference or pointer
 * point into the caller's JSON, the others return copies.
 */
#include "corvane/models/json_fields.hpp"

#include <charconv>
#include <stdexcept>

#include "net/json_bounds.hpp"

namespace corvane::detail {
namespace {

[[noreturn]] void fail(std::string_view member, std::string_view what) {
    throw std::invalid_argument("Member \"" + std::string(member) + "\" " + std::string(what));
}

// Null counts as missing everywhere: the service sends null for "not set".
const Json* find(const Json& data, std::string_view member) {
    // Applies to the optional readers too: their leniency covers a member's value, not a container
    // that is no object.
    if (!data.is_object()) throw std::invalid_argument("Expected a JSON object");
    const auto it = data.find(member);
    if (it == data.end() || it->is_null()) return nullptr;
    // Points into `data`, so it is valid only while `data` lives and is not modified.
    return &*it;
}

}  // namespace

std::uint64_t parse_snowflake_text(std::string_view text) {
    std::uint64_t value = 0;
    const auto* end = text.data() + text.size();
    // Stops at the first non-digit, so "12a" yields 12 with ptr at the "a" and is rejected below.
    // 18446744073709551615 is the largest id accepted; one more sets ec to out of range. Leading
    // zeros pass: "007" gives 7.
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    // from_chars accepts no sign or blanks for unsigned types; insist it consumed everything.
    if (text.empty() || ec != std::errc{} || ptr != end)
        throw std::invalid_argument("Invalid snowflake id: \"" + net::excerpt_text(text) + "\"");
    return value;
}

std::uint64_t parse_snowflake(const Json& value, std::string_view member) {
    if (value.is_number_unsigned()) return value.get<std::uint64_t>();
    // is_number_integer is also true for unsigned values, but those returned above, so only signed
    // storage gets here, for instance a Json built from an int. The sign test must precede the
    // conversion, which would turn -1 into a huge id.
    if (value.is_number_integer()) {
        if (value.get<std::int64_t>() < 0) fail(member, "is not a valid id");
        return value.get<std::uint64_t>();
    }
    if (value.is_string()) {
        // Replaces the parser's exception, which quotes the text, with one that names the member.
        try {
            return parse_snowflake_text(value.get_ref<const std::string&>());
        } catch (const std::invalid_argument&) {
            fail(member, "is not a valid id");
        }
    }
    // Reached by floats, booleans, null, arrays and objects; even 1.0 is refused as an id.
    fail(member, "is not a valid id");
}

const Json& required(const Json& data, std::string_view member) {
    const Json* v = find(data, member);
    if (!v) fail(member, "is required");
    return *v;
}

const Json& required_object(const Json& data, std::string_view member) {
    const Json& v = required(data, member);
    if (!v.is_object()) fail(member, "must be an object");
    return v;
}

std::uint64_t required_snowflake(const Json& data, std::string_view member) {
    return parse_snowflake(required(data, member), member);
}

std::optional<std::uint64_t> optional_snowflake(const Json& data, std::string_view member) {
    const Json* v = find(data, member);
    if (!v) return std::nullopt;
    // These three "not set" forms must be sorted out before parse_snowflake, which throws on ""
    // and false and would return 0 as a real id. Anything else malformed, such as true or "abc",
    // still throws.
    if (v->is_string() && v->get_ref<const std::string&>().empty()) return std::nullopt;
    if (v->is_boolean() && !v->get<bool>()) return std::nullopt;
    if (v->is_number() && *v == 0) return std::nullopt;
    return parse_snowflake(*v, member);
}

std::vector<std::uint64_t> snowflake_list(const Json& data, std::string_view member) {
    std::vector<std::uint64_t> out;
    const Json* v = optional_array(data, member);
    if (!v) return out;
    out.reserve(v->size());
    // No "not set" forms here: a 0 stays in the list as id 0, and a null or empty text element
    // throws. Order and duplicates are kept.
    for (const auto& element : *v) out.push_back(parse_snowflake(element, member));
    return out;
}

std::string required_text(const Json& data, std::string_view member) {
    const Json& v = required(data, member);
    // Only the kind is checked, so empty text passes as a valid value.
    if (!v.is_string()) fail(member, "must be text");
    return v.get<std::string>();
}

std::string text_or(const Json& data, std::string_view member, std::string fallback) {
    auto v = optional_text(data, member);
    // The fallback stands in for absent or non-text members only; a present "" wins over it.
    return v ? std::move(*v) : std::move(fallback);
}

std::optional<std::string> optional_text(const Json& data, std::string_view member) {
    const Json* v = find(data, member);
    if (!v || !v->is_string()) return std::nullopt;
    return v->get<std::string>();
}

std::int64_t integer_or(const Json& data, std::string_view member, std::int64_t fallback) {
    return optional_integer(data, member).value_or(fallback);
}

std::optional<std::int64_t> optional_integer(const Json& data, std::string_view member) {
    const Json* v = find(data, member);
    if (!v || !v->is_number()) return std::nullopt;
    if (v->is_number_float()) {
        // Converting a float outside the range (or NaN) to an integer is undefined.
        const double d = v->get<double>();
        // Written as a negated range because every comparison with NaN is false, so NaN lands here
        // as well. The bounds lie just inside the int64_t limit of about 9.223e18. Accepted values
        // lose their fraction: 12.9 gives 12 and -12.9 gives -12.
        if (!(d >= -9.2e18 && d <= 9.2e18)) return std::nullopt;
        return static_cast<std::int64_t>(d);
    }
    return v->get<std::int64_t>();
}

bool bool_or(const Json& data, std::string_view member, bool fallback) {
    const Json* v = find(data, member);
    // No conversion from other kinds: 1 and "true" both give the fallback.
    if (!v || !v->is_boolean()) return fallback;
    return v->get<bool>();
}

const Json* optional_array(const Json& data, std::string_view member) {
    const Json* v = find(data, member);
    return v && v->is_array() ? v : nullptr;
}

std::vector<Json> object_list(const Json& data, std::string_view member) {
    const Json* v = optional_array(data, member);
    if (!v) return {};
    // Copies the elements, so the result does not depend on `data`. Their kind is not checked: [1,
    // {}] gives two entries.
    return v->get<std::vector<Json>>();
}

}  // namespace corvane::detail
