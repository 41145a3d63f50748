#pragma once
// The output of the tool's lower rooms (config loader, engine, writer): they report a failed
// item or a created file as one line and know nothing of the console that shows it. The
// console implements this, so every line still goes through the one process console and is
// printed above a live display, which is then redrawn. Loop thread only, like the console.
#include <string_view>

namespace gravlin {

// How a line is shown. The lower rooms print plain lines only; a new tone needs its style in
// the console's implementation too.
enum class Tone { PLAIN };

class LinePrinter {
public:
    virtual ~LinePrinter() = default;
    // One line: line feeds inside it show as blanks; controls are made visible.
    virtual void print_line(std::string_view line, Tone tone = Tone::PLAIN) = 0;

protected:
    LinePrinter() = default;
    LinePrinter(const LinePrinter&) = default;
    LinePrinter& operator=(const LinePrinter&) = default;
};

}  // namespace gravlin
