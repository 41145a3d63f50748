#pragma once
// What a terminal shows for a console's captured output: carriage returns, line feeds, "erase
// line" and colour escapes replayed onto rows of plain text. Enough of a terminal for the
// console kit's own output (a column per code point), nothing more.
#include <string>
#include <vector>

namespace testing_support {

std::vector<std::string> screen_rows(const std::string& output);

}  // namespace testing_support
