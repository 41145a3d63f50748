/*
 * Turns a command's argument text into named, typed values for its handler. Params builds the
 * declared list; bind_arguments matches words to it by position, passes them through
 * convert_argument and returns a CommandArgs that holds a copy of the list beside the passed
 * values. Defaults are not copied into those values; CommandArgs::get looks them up on demand.
 * Text that does not parse as its declared number stays text, while a missing required argument
 * throws.
 */
#include "corvane/command.hpp"

#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdlib>

#include "net/text.hpp"

namespace corvane {

namespace {

std::optional<long long> parse_integer(const std::string& text) {
    std::string_view v = text;
    if (v.starts_with('+')) v.remove_prefix(1);
    // from_chars accepts a minus but no plus, hence the strip above. Comparing the sign before and
    // after it rejects "+-5", which would otherwise read as -5.
    if (v.empty() || v.starts_with('-') != text.starts_with('-')) return std::nullopt;
    long long out = 0;
    auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), out);
    // Leftover characters fail the whole parse, so "12a" is no integer; neither is a number too
    // large for long long.
    if (ec != std::errc() || end != v.data() + v.size()) return std::nullopt;
    return out;
}

std::optional<double> parse_real(const std::string& text) {
    // strtod would skip leading blanks, and for empty text it returns 0 with `end` at the start,
    // which the length check below would accept.
    if (text.empty() || std::isspace(static_cast<unsigned char>(text.front()))) return std::nullopt;
    // Hexadecimal floats are a C extension that the text form of a number never uses.
    std::string l = net::lower(text);
    if (l.find("0x") != std::string::npos) return std::nullopt;
    // strtod sets errno on a range error but does not clear it on success, so a stale ERANGE would
    // reject a good number.
    errno = 0;
    char* end = nullptr;
    double out = std::strtod(text.c_str(), &end);
    if (end != text.c_str() + text.size() || errno == ERANGE) return std::nullopt;
    return out;
}

std::vector<std::string> split_words(const std::string& text) {
    std::vector<std::string> words;
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
        std::size_t start = i;
        while (i < text.size() && !std::isspace(static_cast<unsigned char>(text[i]))) ++i;
        if (i > start) words.push_back(text.substr(start, i - start));
    }
    return words;
}

CommandArgumentError missing(const std::string& handler, const Parameter& p) {
    return CommandArgumentError(handler + "() missing 1 required " +
                                (p.keyword_only ? "keyword-only" : "positional") + " argument: '" + p.name + "'");
}

// A handler called with the message alone still needs defaults for everything after it.
void require_defaults(const std::string& handler, const std::vector<Parameter>& params, std::size_t from) {
    for (std::size_t i = from; i < params.size(); ++i)
        if (!params[i].default_value) throw missing(handler, params[i]);
}

}  // namespace

namespace {
Parameter make(std::string name, bool keyword_only, ArgType type, std::optional<ArgValue> default_value) {
    Parameter p;
    p.name = std::move(name);
    p.keyword_only = keyword_only;
    p.type = type;
    p.default_value = std::move(default_value);
    return p;
}
}  // namespace

// bind_arguments recognises the message parameter by this exact name in first place, so call this
// before adding others.
Params& Params::ctx() { return add(make("ctx", false, ArgType::NONE, std::nullopt)); }

Params& Params::arg(std::string name, ArgType type) { return add(make(std::move(name), false, type, std::nullopt)); }

Params& Params::arg(std::string name, ArgType type, ArgValue default_value) {
    return add(make(std::move(name), false, type, std::move(default_value)));
}

Params& Params::rest(std::string name, ArgType type) { return add(make(std::move(name), true, type, std::nullopt)); }

Params& Params::rest(std::string name, ArgType type, ArgValue default_value) {
    return add(make(std::move(name), true, type, std::move(default_value)));
}

Params& Params::add(Parameter p) {
    params_.push_back(std::move(p));
    return *this;
}

CommandArgs::CommandArgs(std::vector<Parameter> params, std::vector<std::pair<std::string, ArgValue>> values)
    : params_(std::move(params)), values_(std::move(values)) {}

// Passed values win over defaults. The pointer leads into this object and must not outlive it.
const ArgValue* CommandArgs::get(const std::string& name) const {
    for (const auto& [n, v] : values_)
        if (n == name) return &v;
    for (const auto& p : params_)
        if (p.name == name && p.default_value) return &*p.default_value;
    return nullptr;
}

ArgValue convert_argument(const std::string& text, const Parameter& param) {
    switch (param.type) {
    case ArgType::NONE:
    case ArgType::TEXT:
        return text;
    case ArgType::INTEGER:
        if (auto v = parse_integer(text)) return *v;
        return text;
    case ArgType::REAL:
        if (auto v = parse_real(text)) return *v;
        return text;
    case ArgType::BOOLEAN: {
        std::string l = net::lower(text);
        // Every other word gives false instead of staying text, so "no" and "maybe" read the same.
        return l == "true" || l == "1" || l == "yes" || l == "y";
    }
    case ArgType::CUSTOM:
        if (!param.converter) return text;
        try {
            return param.converter(text);
        } catch (const std::exception&) {
            return text;
        }
    }
    return text;
}

CommandArgs bind_arguments(const std::string& handler, const std::vector<Parameter>& all,
                           const std::string& argument_text) {
    if (all.empty()) return {};
    if (all.front().name != "ctx") {
        // The message takes the first parameter's place.
        require_defaults(handler, all, 1);
        return CommandArgs(all, {});
    }
    // With the message parameter dropped, parameter i pairs with word i in the loop below.
    std::vector<Parameter> params(all.begin() + 1, all.end());
    if (params.empty()) return CommandArgs(params, {});

    std::vector<std::pair<std::string, ArgValue>> values;
    if (params.size() == 1 && params.front().keyword_only) {
        const Parameter& p = params.front();
        if (argument_text.empty()) {
            if (!p.default_value) throw missing(handler, p);
            return CommandArgs(params, {});
        }
        // A lone rest parameter gets the text as it came, so inner runs of spaces and line breaks
        // survive; the word path below joins with single spaces.
        values.emplace_back(p.name, convert_argument(argument_text, p));
        return CommandArgs(params, std::move(values));
    }

    std::vector<std::string> words = split_words(argument_text);
    for (std::size_t i = 0; i < params.size(); ++i) {
        const Parameter& p = params[i];
        if (p.keyword_only) {
            std::string rest;
            // Earlier parameters took one word each, so the rest starts at word i: for `count` and
            // a rest parameter `reason`, "3 too   loud" gives "too loud" as the reason.
            for (std::size_t w = i; w < words.size(); ++w) {
                if (!rest.empty()) rest += ' ';
                rest += words[w];
            }
            if (rest.empty()) {
                if (!p.default_value) throw missing(handler, p);
            } else {
                values.emplace_back(p.name, convert_argument(rest, p));
            }
            break;
        }
        if (i < words.size()) {
            values.emplace_back(p.name, convert_argument(words[i], p));
            continue;
        }
        if (p.default_value) {
            // The words have run out, so later parameters need defaults too. With `a` defaulted
            // and `b` required, empty text throws for `b`.
            require_defaults(handler, params, i + 1);
            break;
        }
        throw missing(handler, p);
    }
    return CommandArgs(params, std::move(values));
}

}  // namespace corvane
