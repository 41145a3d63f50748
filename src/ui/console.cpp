#include "src/ui/console.hpp"

#include <unistd.h>

#include <iostream>

#include "src/ui/terminal.hpp"

namespace gravlin::ui {

Console::Console(std::istream& in, std::ostream& out, ConsoleOptions options)
    : in_(in), out_(out), options_(options) {}

Console& Console::standard() {
    // Never destroyed: the log registry's sinks point at it and may still print while other
    // statics are being torn down at exit.
    static Console* console = new Console(std::cin, std::cout,
                                          ConsoleOptions{.color = colour_allowed(STDOUT_FILENO),
                                                         .terminal = is_terminal(STDOUT_FILENO),
                                                         .width = terminal_width(STDOUT_FILENO),
                                                         .input_fd = STDIN_FILENO});
    return *console;
}

std::string Console::line_eraser() const {
    if (options_.color) {
        // From the last row drawn back up to the live line, each row cleared.
        std::string eraser = "\r\x1b[2K";
        for (int row = 0; row < rows_below_drawn_; ++row) eraser += "\x1b[1A\r\x1b[2K";
        return eraser;
    }
    // Without colour no escape reaches the terminal at all: blanks over what was drawn.
    if (!live_drawn_ || live_width_ == 0) return "\r";
    std::string blanks(static_cast<std::size_t>(live_width_) + 2, ' ');
    blanks.front() = '\r';
    blanks.back() = '\r';
    return blanks;
}

void Console::erase_live_line() {
    if (live_drawn_) {
        out_ << line_eraser();
        live_drawn_ = false;
        rows_below_drawn_ = 0;
    }
}

void Console::redraw_live() {
    if (!live_ || !options_.terminal) return;
    // Erasing takes back one terminal row only, so the live line must stay within one.
    Text line = live_->live_text().one_line().clipped(options_.width - 1);
    out_ << line_eraser() << line.render(options_.color);
    rows_below_drawn_ = 0;
    if (options_.color) {
        for (const auto& row : live_->rows_below()) {
            out_ << '\n' << row.one_line().clipped(options_.width - 1).render(true);
            ++rows_below_drawn_;
        }
    }
    live_drawn_ = true;
    live_width_ = line.width();
    out_.flush();
}

void Console::print(const Text& line) {
    erase_live_line();
    // One call, one line: a line feed inside a name from a service must not start a line of
    // its own, where it could pass for the tool's output.
    out_ << line.one_line().render(options_.color) << '\n';
    if (live_) redraw_live();
    out_.flush();
}

void Console::print(std::string_view line, const Style& style) { print(Text(std::string(line), style)); }

void Console::print_line(std::string_view line, Tone tone) {
    Style style;
    switch (tone) {
        case Tone::PLAIN:
            break;
    }
    print(line, style);
}

void Console::print_lines(const std::vector<Text>& lines) {
    for (const auto& l : lines) print(l);
}

void Console::write(const Text& text) {
    erase_live_line();
    out_ << text.one_line().render(options_.color);
    out_.flush();
}

void Console::write_over(const Text& text) {
    if (live_ && options_.terminal) {
        // A carriage return would let the redrawn live line wipe the text out.
        print(text);
        return;
    }
    out_ << text.one_line().render(options_.color) << "   \r";
    out_.flush();
}

std::string Console::read_line(bool hidden) {
    out_.flush();
    std::string line;
    {
        EchoOff echo(hidden ? options_.input_fd : -1);
        // An answer ends at LF, CR or CR LF. The LF of a CR LF pair may arrive with the next
        // read; it must not count as an empty answer then.
        bool got_any = false;
        for (;;) {
            int c = in_.get();
            if (c == std::char_traits<char>::eof()) break;
            if (c == '\n' && after_cr_ && !got_any) {
                after_cr_ = false;
                continue;
            }
            after_cr_ = false;
            got_any = true;
            if (c == '\n') break;
            if (c == '\r') {
                after_cr_ = true;
                break;
            }
            line += static_cast<char>(c);
        }
        if (!got_any) {
            in_.clear();
            throw EndOfInput{};
        }
    }
    if (hidden) {
        out_ << '\n';
        out_.flush();
    }
    return line;
}

void Console::set_live(const LiveLine* live) {
    erase_live_line();
    live_ = live;
    redraw_live();
}

void Console::clear_live(const LiveLine* live) {
    if (live_ != live) return;
    erase_live_line();
    live_ = nullptr;
    out_.flush();
}

}  // namespace gravlin::ui
