#pragma once
// Styled text for the console: spans of UTF-8 text, each with a style (bold, dim, a named
// colour or a 24-bit colour such as the Corvane colour #4641D9), rendered to ANSI escapes only
// when the console has colour. Plain values; any thread.
//
// Names shown on screen come from the services and may hold anything, so span text is made
// printable as it is appended: the only escapes that reach the terminal are the kit's own.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace gravlin::ui {

enum class Color { NONE, BLACK, RED, GREEN, YELLOW, BLUE, MAGENTA, CYAN, WHITE, RGB };

struct Style {
    bool bold = false;
    bool dim = false;
    Color color = Color::NONE;
    std::uint32_t rgb = 0;  // 0xRRGGBB when color is RGB

    // Words separated by blanks: "bold", "dim", a colour name or "#RRGGBB". Unknown words throw.
    static Style parse(std::string_view spec);
    [[nodiscard]] bool plain() const noexcept { return !bold && !dim && color == Color::NONE; }
    // `over` on top of this: flags add up, its colour wins when it has one.
    [[nodiscard]] Style merged(const Style& over) const;
    bool operator==(const Style&) const = default;
};

// The SGR escape that switches to `style` from the default rendition ("" for a plain style).
std::string sgr(const Style& style);

// `text` with nothing a terminal would act on: ESC, the other C0 controls, DEL and the C1
// controls become visible control pictures ("\x1b" shows as "␛"), CR and TAB a blank, and
// bytes that are no valid UTF-8 "�". Line feeds stay: they are the kit's line breaks.
std::string printable(std::string_view text);

// `piece` written `n` times (frame lines of boxes and tables); empty for n <= 0.
std::string repeat(const char* piece, int n);

// Frequently used styles of the screens.
namespace styles {
inline const Style BOLD{.bold = true};
inline const Style DIM{.dim = true};
inline const Style RED{.color = Color::RED};
inline const Style GREEN{.color = Color::GREEN};
inline const Style YELLOW{.color = Color::YELLOW};
inline const Style BLUE{.color = Color::BLUE};
inline const Style CYAN{.color = Color::CYAN};
inline const Style BOLD_RED{.bold = true, .color = Color::RED};
inline const Style BOLD_GREEN{.bold = true, .color = Color::GREEN};
inline const Style BOLD_YELLOW{.bold = true, .color = Color::YELLOW};
inline const Style BOLD_BLUE{.bold = true, .color = Color::BLUE};
inline const Style BOLD_CYAN{.bold = true, .color = Color::CYAN};
inline const Style CORVANE{.color = Color::RGB, .rgb = 0x4641D9};
inline const Style BOLD_CORVANE{.bold = true, .color = Color::RGB, .rgb = 0x4641D9};
}  // namespace styles

struct Span {
    std::string text;
    Style style;
    bool operator==(const Span&) const = default;
};

class Text {
public:
    Text() = default;
    Text(std::string text, Style style = {}) { append(std::move(text), style); }
    Text(const char* text, Style style = {}) : Text(std::string(text), style) {}

    // The text passes printable() first.
    Text& append(std::string text, Style style = {});
    Text& append(const char* text, Style style = {}) { return append(std::string(text), style); }
    Text& append(const Text& other);
    // Applies `style` under every span's own style.
    [[nodiscard]] Text styled(const Style& style) const;

    [[nodiscard]] const std::vector<Span>& spans() const noexcept { return spans_; }
    [[nodiscard]] std::string plain() const;
    [[nodiscard]] int width() const;  // display columns
    [[nodiscard]] bool empty() const noexcept { return spans_.empty(); }
    // With escapes when `color`, else the plain text.
    [[nodiscard]] std::string render(bool color) const;

    // Split at line feeds, then word-wrapped to `width` columns (hard breaks for long words).
    [[nodiscard]] std::vector<Text> wrap(int width) const;
    // Line feeds shown as blanks, for places that hold one line: table cells, prompts, live lines.
    [[nodiscard]] Text one_line() const;
    // At most `width` columns; text cut short ends in "…".
    [[nodiscard]] Text clipped(int width) const;
    // Padded with blanks to `width` columns.
    enum class Align { LEFT, CENTER, RIGHT };
    [[nodiscard]] Text padded(int width, Align align) const;

    bool operator==(const Text&) const = default;

private:
    std::vector<Span> spans_;
};

}  // namespace gravlin::ui
