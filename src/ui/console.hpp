#pragma once
// The console every screen writes to and reads from. It takes its streams as parameters so a
// screen can be run on scripted input and captured output; Console::standard() is the process
// console on stdin/stdout and the only writer of standard output (notices, failure lines and the
// DEBUG log sink all print through it). Colour only on a terminal with NO_COLOR unset. One live
// line (a spinner or progress display) may be active: printed text goes above it and it is redrawn.
// Without colour nothing it writes holds an escape: the live line is erased with blanks.
// It is the LinePrinter the lower rooms (config loader, engine, writer) are handed.
// Loop thread only; prompts block the loop while the operator types.
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

#include "src/line_printer.hpp"
#include "src/ui/text.hpp"

namespace gravlin::ui {

// Raised by a prompt when its input has ended (terminal closed, piped input exhausted).
// Deliberately not a std::exception: screens catch std::exception to report their own
// failures, and end of input must pass them and reach the main menu, which leaves.
struct EndOfInput {};

// Something that owns the live bottom line of the console.
class LiveLine {
public:
    virtual ~LiveLine() = default;
    [[nodiscard]] virtual Text live_text() const = 0;
    // Rows drawn under the live line (a dashboard's running channels). Only a colour terminal
    // shows them: taking several rows back needs cursor escapes, which nothing else gets.
    [[nodiscard]] virtual std::vector<Text> rows_below() const { return {}; }
};

struct ConsoleOptions {
    bool color = false;     // ANSI styles
    bool terminal = false;  // animate live lines; otherwise they print their final state once
    int width = 80;         // columns available to tables and wrapping
    int input_fd = -1;      // descriptor behind the input stream, for hidden input; -1 if none
};

class Console : public LinePrinter {
public:
    Console(std::istream& in, std::ostream& out, ConsoleOptions options = {});
    Console(const Console&) = delete;
    Console& operator=(const Console&) = delete;

    // The process console on standard input and output.
    static Console& standard();

    // One line: line feeds inside `line` show as blanks (print_lines for several).
    void print(const Text& line);
    void print(std::string_view line, const Style& style = {});
    void print(const char* line, const Style& style = {}) { print(std::string_view(line), style); }
    void print_lines(const std::vector<Text>& lines);
    // A lower room's line, in the style its tone stands for.
    void print_line(std::string_view line, Tone tone) override;
    void blank_line() { print(Text()); }
    // Writes without a line feed (prompt questions).
    void write(const Text& text);
    // Writes `text` and a carriage return, so the next output overwrites it.
    void write_over(const Text& text);

    // One line of input without its CR/LF ending. Throws EndOfInput when input has ended.
    std::string read_line(bool hidden = false);

    void set_live(const LiveLine* live);
    void clear_live(const LiveLine* live);
    void redraw_live();

    [[nodiscard]] bool color() const noexcept { return options_.color; }
    [[nodiscard]] bool terminal() const noexcept { return options_.terminal; }
    [[nodiscard]] int width() const noexcept { return options_.width; }

private:
    void erase_live_line();
    [[nodiscard]] std::string line_eraser() const;

    std::istream& in_;
    std::ostream& out_;
    ConsoleOptions options_;
    const LiveLine* live_ = nullptr;
    bool live_drawn_ = false;
    int live_width_ = 0;  // columns of the live line as last drawn
    int rows_below_drawn_ = 0;
    bool after_cr_ = false;
};

}  // namespace gravlin::ui
