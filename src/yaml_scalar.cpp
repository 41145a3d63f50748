/*
 * Finds the type a plain scalar takes, turns numbers and booleans into values, and writes text so
 * that a reload keeps it as text. resolve_plain matches the whole scalar against one expression
 * after another and returns the first hit; the parse functions expect input that has passed it and
 * do not repeat its syntax checks. quote_text works the other way round and relies on
 * resolve_plain too, because bare text that would resolve to another kind needs quotes. The only
 * lasting state is the function-local expressions, each built on first use and constant
 * afterwards.
 */
#include "src/yaml_scalar.hpp"

#include <cmath>
#include <cstdlib>
#include <limits>
#include <regex>

#include "src/utf8.hpp"

namespace gravlin::yaml {
namespace {

// The implicit resolvers of a YAML 1.1 safe loader, in the order it tries them.
const std::regex& re_bool() {
    static const std::regex r("yes|Yes|YES|no|No|NO|true|True|TRUE|false|False|FALSE|on|On|ON|off|Off|OFF");
    return r;
}
// The dot is required and an exponent needs its sign: 1.5e+3 matches, while 1e5 and 1.5e3 do not
// and resolve as text.
const std::regex& re_float() {
    static const std::regex r(
        R"([-+]?(?:[0-9][0-9_]*)\.[0-9_]*(?:[eE][-+][0-9]+)?|\.[0-9][0-9_]*(?:[eE][-+][0-9]+)?)"
        R"(|[-+]?[0-9][0-9_]*(?::[0-5]?[0-9])+\.[0-9_]*|[-+]?\.(?:inf|Inf|INF)|\.(?:nan|NaN|NAN))");
    return r;
}
// A leading zero means octal, so 010 is 8, while 08 fits no branch and stays text. Colons join
// base-60 digits, as in 1:30.
const std::regex& re_int() {
    static const std::regex r(
        R"([-+]?0b[0-1_]+|[-+]?0[0-7_]+|[-+]?(?:0|[1-9][0-9_]*)|[-+]?0x[0-9a-fA-F_]+)"
        R"(|[-+]?[1-9][0-9_]*(?::[0-5]?[0-9])+)");
    return r;
}
// The empty alternative at the end makes an empty scalar null.
const std::regex& re_null() {
    static const std::regex r("~|null|Null|NULL|");
    return r;
}
// A bare date needs two-digit months and days; with a time, one digit is enough. 2024-1-5 is text,
// 2024-1-5 1:02:03 a timestamp.
const std::regex& re_timestamp() {
    static const std::regex r(
        R"([0-9]{4}-[0-9]{2}-[0-9]{2})"
        R"(|[0-9]{4}-[0-9]{1,2}-[0-9]{1,2}(?:[Tt]|[ \t]+)[0-9]{1,2}:[0-9]{2}:[0-9]{2}(?:\.[0-9]*)?)"
        R"((?:[ \t]*(?:Z|[-+][0-9]{1,2}(?::[0-9]{2})?))?)");
    return r;
}
// Forms other readers (YAML 1.2, or 1.1 read to the letter) take for non-text; quoting them
// costs nothing and keeps the file portable.
const std::regex& re_other_readers() {
    static const std::regex r(
        R"([-+]?(?:\.[0-9]+|[0-9]+(?:\.[0-9]*)?)(?:[eE][-+]?[0-9]+)?|0o[0-7]+|[yYnN]|[-+]?\.inf|\.nan)",
        std::regex::icase);
    return r;
}

bool match(const std::regex& r, std::string_view s) { return std::regex_match(s.begin(), s.end(), r); }

std::string without_underscores(std::string_view s) {
    std::string out;
    for (char c : s)
        if (c != '_') out += c;
    return out;
}

// decode_utf8 returns U+FFFD for ill-formed bytes as well as for the character itself, so either
// one leads to double quotes.
bool needs_double_quotes(std::string_view s) {
    for (size_t i = 0; i < s.size();) {
        char32_t cp = decode_utf8(s, i);
        if (cp < 0x20 || cp == 0x7F || cp == 0x85 || cp == 0x2028 || cp == 0x2029 || cp == 0xFEFF ||
            cp == 0xFFFD)
            return true;
    }
    return false;
}

std::string double_quoted(std::string_view s) {
    static const char* hex = "0123456789ABCDEF";
    std::string out = "\"";
    for (size_t i = 0; i < s.size();) {
        size_t start = i;
        char32_t cp = decode_utf8(s, i);
        if (cp == '"') out += "\\\"";
        else if (cp == '\\') out += "\\\\";
        else if (cp == '\n') out += "\\n";
        else if (cp == '\t') out += "\\t";
        else if (cp == '\r') out += "\\r";
        else if (cp < 0x20 || cp == 0x7F) {
            out += "\\x";
            out += hex[cp >> 4];
            out += hex[cp & 0xF];
        } else if (cp == 0x85 || cp == 0x2028 || cp == 0x2029 || cp == 0xFEFF) {
            out += "\\u";
            for (int shift = 12; shift >= 0; shift -= 4) out += hex[(cp >> shift) & 0xF];
        } else {
            out.append(s.substr(start, i - start));
        }
    }
    return out + "\"";
}

bool plain_is_safe(std::string_view s) {
    if (s.empty()) return false;
    // 1e5 shows why both tests are needed: resolve_plain calls it text, yet other readers see a
    // number.
    if (resolve_plain(s) != Kind::STR || match(re_other_readers(), s)) return false;
    if (s.front() == ' ' || s.back() == ' ') return false;
    // Refused as a first character even where YAML would allow it, as in -a. This catches the
    // document marker --- too, so only ... needs its own test.
    static constexpr std::string_view indicators = "-?:,[]{}#&*!|>'\"%@`=~<";
    if (indicators.find(s.front()) != std::string_view::npos) return false;
    if (s.starts_with("...")) return false;
    if (s.back() == ':') return false;
    if (s.find(": ") != std::string_view::npos || s.find(" #") != std::string_view::npos) return false;
    if (s.find_first_of("[]{},") != std::string_view::npos) return false;
    return true;
}

}  // namespace

const char* kind_name(Kind kind) {
    switch (kind) {
        case Kind::NUL: return "null";
        case Kind::BOOL: return "a boolean";
        case Kind::INT: return "an integer";
        case Kind::FLOAT: return "a number with a fraction";
        case Kind::TIMESTAMP: return "a date";
        case Kind::STR: return "text";
        case Kind::MERGE: return "a merge key";
        case Kind::VALUE: return "a value key";
        case Kind::MAP: return "a mapping";
        case Kind::SEQ: return "a list";
    }
    return "?";
}

// Judges the form only: an integer too large for 64 bits is still INT, and parse_int reports the
// overflow.
Kind resolve_plain(std::string_view text) {
    if (match(re_bool(), text)) return Kind::BOOL;
    if (match(re_float(), text)) return Kind::FLOAT;
    if (match(re_int(), text)) return Kind::INT;
    if (text == "<<") return Kind::MERGE;
    if (match(re_null(), text)) return Kind::NUL;
    if (match(re_timestamp(), text)) return Kind::TIMESTAMP;
    if (text == "=") return Kind::VALUE;
    return Kind::STR;
}

std::optional<std::int64_t> parse_int(std::string_view text) {
    std::string s = without_underscores(text);
    bool negative = false;
    if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
        negative = s[0] == '-';
        s.erase(0, 1);
    }
    // Magnitudes up to 2^63 fit; the sign is applied at the end.
    constexpr std::uint64_t limit = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + 1;
    std::uint64_t value = 0;
    // Appends one digit; false means the magnitude has passed 2^63 or overflowed 64 bits, and
    // parse_int then returns nullopt.
    auto push = [&](std::uint64_t base, std::uint64_t digit) -> bool {
        return !__builtin_mul_overflow(value, base, &value) && !__builtin_add_overflow(value, digit, &value) &&
               value <= limit;
    };
    auto add_digits = [&](std::string_view digits, unsigned base) -> bool {
        for (char c : digits) {
            unsigned d = c >= 'a' ? c - 'a' + 10 : c >= 'A' ? c - 'A' + 10 : c - '0';
            if (d >= base || !push(base, d)) return false;
        }
        return true;
    };
    bool ok = true;
    if (s.find(':') != std::string::npos) {
        size_t start = 0;
        while (ok) {
            size_t colon = s.find(':', start);
            auto part = s.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
            // 1:30 gives 1, then 1 * 60 + 30 = 90. strtoull saturates on a huge part, which push
            // refuses as past the limit.
            ok = push(60, std::strtoull(part.c_str(), nullptr, 10));
            if (colon == std::string::npos) break;
            start = colon + 1;
        }
    } else if (s.starts_with("0b")) {
        ok = add_digits(std::string_view(s).substr(2), 2);
    } else if (s.starts_with("0x")) {
        ok = add_digits(std::string_view(s).substr(2), 16);
    } else if (s.size() > 1 && s[0] == '0') {
        ok = add_digits(std::string_view(s).substr(1), 8);
    } else {
        ok = add_digits(s, 10);
    }
    // 2^63 itself fits only with a minus sign. The next line returns min() for it directly,
    // because no positive int64 could hold it for negation.
    if (!ok || (!negative && value == limit)) return std::nullopt;
    if (negative) return value == limit ? std::numeric_limits<std::int64_t>::min() : -static_cast<std::int64_t>(value);
    return static_cast<std::int64_t>(value);
}

double parse_float(std::string_view text) {
    std::string s = without_underscores(text);
    double sign = 1.0;
    if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
        if (s[0] == '-') sign = -1.0;
        s.erase(0, 1);
    }
    if (s == ".inf" || s == ".Inf" || s == ".INF") return sign * std::numeric_limits<double>::infinity();
    if (s == ".nan" || s == ".NaN" || s == ".NAN") return std::numeric_limits<double>::quiet_NaN();
    if (s.find(':') != std::string::npos) {
        double value = 0;
        size_t start = 0;
        for (;;) {
            size_t colon = s.find(':', start);
            // For the last part colon is npos and the count reaches past the end, which substr
            // clamps. 1:30.5 gives 60 + 30.5 = 90.5.
            value = value * 60 + std::strtod(s.substr(start, colon - start).c_str(), nullptr);
            if (colon == std::string::npos) break;
            start = colon + 1;
        }
        return sign * value;
    }
    return sign * std::strtod(s.c_str(), nullptr);
}

// Other text gives false, so the caller must already know that the kind is BOOL.
bool parse_bool(std::string_view text) {
    return text == "yes" || text == "Yes" || text == "YES" || text == "true" || text == "True" || text == "TRUE" ||
           text == "on" || text == "On" || text == "ON";
}

// Control characters are dealt with first, since single quotes offer no escapes beyond a doubled
// quote. Then bare text is tried, and single quotes take the rest: it's: on becomes 'it''s: on'.
std::string quote_text(std::string_view text) {
    if (needs_double_quotes(text)) return double_quoted(text);
    if (plain_is_safe(text)) return std::string(text);
    std::string out = "'";
    for (char c : text) {
        if (c == '\'') out += '\'';
        out += c;
    }
    return out + "'";
}

}  // namespace gravlin::yaml
