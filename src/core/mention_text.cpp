#include "src/core/mention_text.hpp"

#include <charconv>
#include <optional>

namespace gravlin {

namespace {

std::optional<std::uint64_t> decimal_id_at(std::string_view digits) {
    if (digits.empty() || digits.size() > 20) return std::nullopt;
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return value;
}

template <class Map>
const std::string* lookup(const Map& map, std::uint64_t id) {
    auto it = map.find(id);
    return it == map.end() ? nullptr : &it->second;
}

bool is_name_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// A name written out in place of a mention, behind its sign ("@", "#"): it may itself read as
// a mention, markup or @everyone.
std::string named(std::string_view sign, const std::string* name, std::string_view fallback) {
    std::string text(sign);
    if (!name) return text + std::string(fallback);
    std::string shown;
    for (const char c : *name) {
        if (c == '`')
            shown += NAME_BACKTICK;
        else
            shown += c;
    }
    return text + plain_name(shown);
}

// Whether `after`, the text following a bare "<", starts a mention, a channel link or an emoji.
bool opens_token(std::string_view after) {
    return after.starts_with('@') || after.starts_with('#') || after.starts_with(':') || after.starts_with("a:");
}

// The replacement of the angle-bracket token `token` ("<...>" whole), or absent when it is no
// mention Discord knows, which then stays as written.
std::optional<std::string> rewrite_token(std::string_view token, const TextContext& context) {
    std::string_view inner = token.substr(1, token.size() - 2);
    if (inner.starts_with("@&")) {
        const auto id = decimal_id_at(inner.substr(2));
        if (!id) return std::nullopt;
        return named("@", lookup(context.role_names, *id), "unknown-role");
    }
    if (inner.starts_with("@")) {
        inner.remove_prefix(inner.starts_with("@!") ? 2 : 1);
        const auto id = decimal_id_at(inner);
        if (!id) return std::nullopt;
        return named("@", lookup(context.user_names, *id), "unknown-user");
    }
    if (inner.starts_with("#")) {
        const auto id = decimal_id_at(inner.substr(1));
        if (!id) return std::nullopt;
        if (const auto* target = lookup(context.channel_targets, *id)) return "<#" + *target + ">";
        return named("#", lookup(context.channel_names, *id), "unknown-channel");
    }
    const bool animated = inner.starts_with("a:");
    if (animated || inner.starts_with(":")) {
        inner.remove_prefix(animated ? 2 : 1);
        const auto colon = inner.find(':');
        if (colon == std::string_view::npos || colon == 0) return std::nullopt;
        const std::string_view name = inner.substr(0, colon);
        for (char c : name)
            if (!is_name_char(c)) return std::nullopt;
        const auto id = decimal_id_at(inner.substr(colon + 1));
        if (!id) return std::nullopt;
        if (const auto* target = lookup(context.emoji_targets, *id))
            return std::string(animated ? "<a:" : "<:") + std::string(name) + ":" + *target + ">";
        return ":" + std::string(name) + ":";
    }
    return std::nullopt;
}

// The length of the run of backticks at text[i].
std::size_t backtick_run(std::string_view text, std::size_t i) {
    std::size_t n = 0;
    while (i + n < text.size() && text[i + n] == '`') ++n;
    return n;
}

// Where the code span opened by `run` backticks at `from` ends (past its closing run): the next
// run of exactly as many backticks. Absent when none closes it; the backticks are then text.
std::optional<std::size_t> code_end(std::string_view text, std::size_t from, std::size_t run) {
    std::size_t i = from + run;
    while (i < text.size()) {
        if (text[i] != '`') {
            ++i;
            continue;
        }
        const std::size_t n = backtick_run(text, i);
        if (n == run) return i + n;
        i += n;
    }
    return std::nullopt;
}

}  // namespace

std::string rewrite_mentions(std::string_view text, const TextContext& context) {
    std::string out;
    out.reserve(text.size());
    // Where the last "<" that is text (not escaped, not code) stands in `out`, npos for none: a
    // name put right after it must not make a token with it (a user named "123..." after "<"
    // reads "<@123...>").
    std::size_t bare_open = std::string::npos;
    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        // An escaped character is text: \` opens no code span, \< no mention.
        if (c == '\\' && i + 1 < text.size()) {
            out.append(text.substr(i, 2));
            i += 2;
            continue;
        }
        if (c == '`') {
            const std::size_t run = backtick_run(text, i);
            const auto end = code_end(text, i, run);
            const std::size_t stop = end ? *end : i + run;
            out.append(text.substr(i, stop - i));
            i = stop;
            continue;
        }
        if (c == '<') {
            const auto close = text.find('>', i + 1);
            const auto next_open = text.find('<', i + 1);
            if (close != std::string_view::npos && (next_open == std::string_view::npos || next_open > close)) {
                if (auto replaced = rewrite_token(text.substr(i, close - i + 1), context)) {
                    if (bare_open != std::string::npos && out.size() - bare_open <= 2 &&
                        opens_token(out.substr(bare_open + 1) + replaced->substr(0, 2)))
                        out.insert(bare_open, 1, '\\');
                    bare_open = std::string::npos;
                    out += *replaced;
                    i = close + 1;
                    continue;
                }
            }
        }
        if (c == '<') bare_open = out.size();
        out += c;
        ++i;
    }
    // Last, over the whole text: a name and its neighbours can spell @everyone together.
    return defuse_mass_mentions(out);
}

}  // namespace gravlin
