#include "src/support/terminal_screen.hpp"

namespace testing_support {

std::vector<std::string> screen_rows(const std::string& output) {
    std::vector<std::string> rows(1);
    std::size_t col = 0;
    for (std::size_t i = 0; i < output.size(); ++i) {
        char c = output[i];
        if (c == '\r') {
            col = 0;
        } else if (c == '\n') {
            rows.emplace_back();
            col = 0;
        } else if (c == '\x1b' && i + 1 < output.size() && output[i + 1] == '[') {
            // A control sequence runs to its final byte; of those only "erase line" changes text.
            std::size_t end = i + 2;
            while (end < output.size() && (output[end] < 0x40 || output[end] > 0x7e)) ++end;
            if (end < output.size() && output[end] == 'K') rows.back().clear();
            i = end;
        } else {
            auto& row = rows.back();
            if (col < row.size())
                row[col] = c;
            else
                row.push_back(c);
            ++col;
        }
    }
    return rows;
}

}  // namespace testing_support
