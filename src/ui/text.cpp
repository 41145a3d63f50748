/*
 * Builds text from styled spans and lays it out by display columns. All content enters through
 * append, which cleans it and joins neighbours of equal style, so a span is never empty and holds
 * no control character but the line feed. The layout methods return new Text values put together
 * by append again, and leave the original alone. Escapes are not stored: render adds them from
 * each span's style at the very end.
 */
#include "src/ui/text.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <stdexcept>

#include "src/ui/display_width.hpp"

namespace gravlin::ui {
namespace {

struct Named {
    std::string_view name;
    Color color;
    int code;
};
constexpr Named COLORS[] = {{"black", Color::BLACK, 30}, {"red", Color::RED, 31},     {"green", Color::GREEN, 32},
                            {"yellow", Color::YELLOW, 33}, {"blue", Color::BLUE, 34}, {"magenta", Color::MAGENTA, 35},
                            {"cyan", Color::CYAN, 36},   {"white", Color::WHITE, 37}};

// One display cell of a wrapped text: a code point's bytes with its span's style.
struct Glyph {
    std::string bytes;
    int width;
    // An index into spans_, so a glyph finds its style again after it has moved to another line.
    std::size_t span;
};

// The code point to show in place of `cp`, or `cp` itself when a terminal prints it as it is.
char32_t shown_as(char32_t cp) {
    // Line feeds do not get here, because printable() copies them before asking.
    if (cp == '\r' || cp == '\t') return ' ';
    // Shifts a control onto its picture: BEL, 0x07, becomes U+2407.
    if (cp < 0x20) return 0x2400 + cp;  // the control pictures block: U+241B is ESC
    if (cp == 0x7F) return 0x2421;
    if (cp >= 0x80 && cp < 0xA0) return 0xFFFD;
    // Surrogate halves and values above U+10FFFF are no characters, so they must not be encoded as
    // UTF-8.
    if ((cp >= 0xD800 && cp < 0xE000) || cp > 0x10FFFF) return 0xFFFD;
    return cp;
}

// A quick test that errs towards yes: any byte from 0x7F up counts, so valid accented text is
// decoded too and comes out unchanged. Only plain ASCII with line feeds skips the work.
bool needs_cleaning(std::string_view text) {
    for (char c : text) {
        auto b = static_cast<unsigned char>(c);
        if ((b < 0x20 && b != '\n') || b >= 0x7F) return true;
    }
    return false;
}

}  // namespace

std::string printable(std::string_view text) {
    if (!needs_cleaning(text)) return std::string(text);
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t start = i;
        // decode_utf8 moves `i` past the bytes it used, which is what drives this loop; `start`
        // keeps where the sequence began.
        char32_t cp = decode_utf8(text, i);
        if (cp == '\n') {
            out += '\n';
            continue;
        }
        // A lead byte may have swallowed a control as its continuation; such a sequence is no
        // valid UTF-8 and shows as one replacement, while its bytes never reach the terminal.
        for (std::size_t k = start + 1; k < i; ++k)
            if ((static_cast<unsigned char>(text[k]) & 0xC0) != 0x80) cp = 0xFFFD;
        append_utf8(out, shown_as(cp));
    }
    return out;
}

Style Style::parse(std::string_view spec) {
    Style s;
    while (!spec.empty()) {
        auto blank = spec.find(' ');
        auto word = spec.substr(0, blank);
        spec = blank == std::string_view::npos ? std::string_view{} : spec.substr(blank + 1);
        // Two blanks in a row give an empty word, which is skipped and not reported as unknown.
        if (word.empty()) continue;
        if (word == "bold") { s.bold = true; continue; }
        if (word == "dim") { s.dim = true; continue; }
        if (word.size() == 7 && word[0] == '#') {
            s.color = Color::RGB;
            // Base 16 without the '#': "#4641D9" becomes 0x4641D9, with red in the top byte.
            s.rgb = static_cast<std::uint32_t>(std::stoul(std::string(word.substr(1)), nullptr, 16));
            continue;
        }
        bool found = false;
        for (const auto& c : COLORS)
            if (c.name == word) {
                s.color = c.color;
                found = true;
            }
        if (!found) throw std::invalid_argument("unknown style word: " + std::string(word));
    }
    return s;
}

Style Style::merged(const Style& over) const {
    Style s = *this;
    s.bold = s.bold || over.bold;
    s.dim = s.dim || over.dim;
    // The colour and its rgb value are taken over together, so one style's colour kind is never
    // paired with the other's rgb.
    if (over.color != Color::NONE) {
        s.color = over.color;
        s.rgb = over.rgb;
    }
    return s;
}

std::string repeat(const char* piece, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += piece;
    return out;
}

std::string sgr(const Style& style) {
    if (style.plain()) return {};
    std::string codes;
    auto add = [&codes](const std::string& c) {
        if (!codes.empty()) codes += ';';
        codes += c;
    };
    if (style.bold) add("1");
    if (style.dim) add("2");
    if (style.color == Color::RGB) {
        // Splits the value into decimal bytes: bold with 0x4641D9 gives the codes
        // 1;38;2;70;65;217.
        add(fmt::format("38;2;{};{};{}", (style.rgb >> 16) & 0xFF, (style.rgb >> 8) & 0xFF, style.rgb & 0xFF));
    } else if (style.color != Color::NONE) {
        for (const auto& c : COLORS)
            if (c.color == style.color) add(std::to_string(c.code));
    }
    return "\x1b[" + codes + "m";
}

Text& Text::append(std::string text, Style style) {
    if (text.empty()) return *this;
    if (needs_cleaning(text)) text = printable(text);
    // Joining equal styles keeps the escapes few when wrap() appends one glyph at a time, and lets
    // two texts compare equal however they were pieced together.
    if (!spans_.empty() && spans_.back().style == style) spans_.back().text += text;
    else spans_.push_back({std::move(text), style});
    return *this;
}

Text& Text::append(const Text& other) {
    for (const auto& s : other.spans_) append(s.text, s.style);
    return *this;
}

Text Text::one_line() const {
    Text out;
    for (auto s : spans_) {
        std::replace(s.text.begin(), s.text.end(), '\n', ' ');
        out.append(std::move(s.text), s.style);
    }
    return out;
}

Text Text::styled(const Style& style) const {
    Text out;
    // The span's style goes on top, so a cyan cell stays cyan in a bold header and only gains the
    // bold.
    for (const auto& s : spans_) out.append(s.text, style.merged(s.style));
    return out;
}

std::string Text::plain() const {
    std::string out;
    for (const auto& s : spans_) out += s.text;
    return out;
}

int Text::width() const {
    int w = 0;
    for (const auto& s : spans_) w += display_width(s.text);
    return w;
}

std::string Text::render(bool color) const {
    std::string out;
    for (const auto& s : spans_) {
        auto on = color ? sgr(s.style) : std::string();
        out += on;
        out += s.text;
        // Each styled span resets after itself, so its style cannot run on into the next span or
        // the following output. A plain span writes neither escape.
        if (!on.empty()) out += "\x1b[0m";
    }
    return out;
}

std::vector<Text> Text::wrap(int width) const {
    // At least one column, so a zero or negative width still yields lines.
    width = std::max(width, 1);
    std::vector<Text> lines;
    // Glyphs wait here until their line is known to be complete, because a break may send the last
    // word on to the next line.
    std::vector<Glyph> line;
    int line_width = 0;
    // Emits the first `upto` glyphs as a line, then keeps the rest as the start of the next one
    // and measures it again.
    auto flush = [&](std::size_t upto) {
        Text t;
        for (std::size_t i = 0; i < upto; ++i) t.append(line[i].bytes, spans_[line[i].span].style);
        lines.push_back(std::move(t));
        line.erase(line.begin(), line.begin() + static_cast<std::ptrdiff_t>(upto));
        // The blank at the break goes with the break.
        while (!line.empty() && line.front().bytes == " ") line.erase(line.begin());
        line_width = 0;
        for (const auto& g : line) line_width += g.width;
    };
    for (std::size_t si = 0; si < spans_.size(); ++si) {
        const auto& text = spans_[si].text;
        for (std::size_t i = 0; i < text.size();) {
            std::size_t start = i;
            char32_t cp = decode_utf8(text, i);
            if (cp == '\n') {
                flush(line.size());
                continue;
            }
            int w = code_point_width(cp);
            // The check for an empty line lets a glyph wider than the whole width stand alone;
            // flushing there would only add an empty line.
            if (line_width + w > width && !line.empty()) {
                // Break after the last blank of the line, or hard-break a word longer than the line.
                std::size_t cut = line.size();
                // For "red green" at width 6, the second "e" finds "red gr" waiting. The last
                // blank is at index 3, so "red" is emitted and "gr" stays to become "green".
                for (std::size_t k = line.size(); k > 0; --k)
                    if (line[k - 1].bytes == " ") {
                        cut = k - 1;
                        break;
                    }
                // When the overflowing glyph is itself a blank, the waiting line ends on a whole
                // word and goes out complete.
                if (cp == ' ') cut = line.size();
                // The only blank leads the line, so cutting there would emit an empty line; the
                // word is broken hard instead.
                if (cut == 0) cut = line.size();
                flush(cut);
                if (cp == ' ' && line.empty()) continue;
            }
            line.push_back({text.substr(start, i - start), w, si});
            line_width += w;
        }
    }
    // Empty text still gives one empty line, so callers can count on at least one. A closing line
    // feed adds no further line.
    if (!line.empty() || lines.empty()) flush(line.size());
    return lines;
}

Text Text::clipped(int width) const {
    if (this->width() <= width) return *this;
    Text out;
    int used = 0;
    const int room = std::max(width - 1, 0);  // one column for the ellipsis
    for (const auto& s : spans_) {
        std::string kept;
        for (std::size_t i = 0; i < s.text.size();) {
            std::size_t start = i;
            int w = code_point_width(decode_utf8(s.text, i));
            // "channel" clipped to 5 has room for 4 and becomes "chan…". A double-width character
            // that would cross the limit is left out whole, so the result can be a column short.
            if (used + w > room) {
                out.append(std::move(kept), s.style);
                if (width > 0) out.append("…", s.style);
                return out;
            }
            used += w;
            kept.append(s.text, start, i - start);
        }
        out.append(std::move(kept), s.style);
    }
    return out;
}

Text Text::padded(int width, Align align) const {
    int gap = std::max(0, width - this->width());
    // An odd gap puts the spare blank on the right when centring: a gap of 5 splits into 2 and 3.
    // Text already wider than `width` comes back uncut.
    int left = align == Align::LEFT ? 0 : align == Align::RIGHT ? gap : gap / 2;
    Text out(std::string(static_cast<std::size_t>(left), ' '));
    out.append(*this);
    out.append(std::string(static_cast<std::size_t>(gap - left), ' '));
    return out;
}

}  // namespace gravlin::ui
