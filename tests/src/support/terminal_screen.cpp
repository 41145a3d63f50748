#include "src/support/terminal_screen.hpp"

#include <algorithm>
#include <string>

#include "src/utf8.hpp"

namespace testing_support {

std::vector<std::string> screen_rows(const std::string& output) {
    // One cell per code point: a live line erased with blanks must cover what it drew, whatever
    // the byte length of its glyphs.
    std::vector<std::vector<std::string>> cells(1);
    std::size_t line = 0;  // the cursor's row
    std::size_t col = 0;
    for (std::size_t i = 0; i < output.size();) {
        char c = output[i];
        if (c == '\r') {
            col = 0;
            ++i;
        } else if (c == '\n') {
            if (++line == cells.size()) cells.emplace_back();
            col = 0;
            ++i;
        } else if (c == '\x1b' && i + 1 < output.size() && output[i + 1] == '[') {
            // A control sequence runs to its final byte; of those only "erase line" changes text
            // and "cursor up" (a live display of several rows) moves the cursor.
            std::size_t end = i + 2;
            while (end < output.size() && (output[end] < 0x40 || output[end] > 0x7e)) ++end;
            if (end < output.size() && output[end] == 'K') cells[line].clear();
            if (end < output.size() && output[end] == 'A') {
                const std::string count = output.substr(i + 2, end - i - 2);
                line -= std::min<std::size_t>(line, count.empty() ? 1 : std::stoul(count));
            }
            i = end + 1;
        } else {
            std::size_t start = i;
            gravlin::decode_utf8(output, i);
            auto& row = cells[line];
            if (col < row.size())
                row[col] = output.substr(start, i - start);
            else
                row.push_back(output.substr(start, i - start));
            ++col;
        }
    }
    // Blanks at the end of a row are invisible on a terminal, and so are empty rows under the
    // cursor's.
    while (cells.size() > line + 1 && cells.back().empty()) cells.pop_back();
    std::vector<std::string> rows;
    for (const auto& row : cells) {
        std::string text;
        for (const auto& cell : row) text += cell;
        text.erase(text.find_last_not_of(' ') + 1);
        rows.push_back(std::move(text));
    }
    return rows;
}

}  // namespace testing_support
