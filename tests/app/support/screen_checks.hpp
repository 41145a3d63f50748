#pragma once
// Checks on what the tool wrote to its terminal, shared by the end-to-end proofs.
#include <regex>
#include <string>
#include <vector>

namespace testing_support {

// `output` without the console kit's own escapes: its colours (SGR) and, on a colour terminal,
// the erasing of its live line.
inline std::string without_kit_escapes(const std::string& output) {
    static const std::regex kit("\x1b\\[[0-9;]*m|\x1b\\[2K");
    return std::regex_replace(output, kit, "");
}

// The escape sequences in `output` that are not the kit's own (their first bytes).
inline std::vector<std::string> foreign_escapes(const std::string& output) {
    const std::string rest = without_kit_escapes(output);
    std::vector<std::string> found;
    for (auto at = rest.find('\x1b'); at != std::string::npos; at = rest.find('\x1b', at + 1))
        found.push_back(rest.substr(at, 12));
    return found;
}

// Rows of a table frame that do not both start and end on the frame: a name from a service
// that broke out of its cell. Each terminal line counts as what follows its last carriage return.
inline std::vector<std::string> broken_table_rows(const std::string& coloured_output) {
    const std::string output = without_kit_escapes(coloured_output);
    std::vector<std::string> broken;
    std::size_t start = 0;
    while (start < output.size()) {
        auto end = output.find('\n', start);
        if (end == std::string::npos) end = output.size();
        std::string line = output.substr(start, end - start);
        start = end + 1;
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
        if (auto cr = line.rfind('\r'); cr != std::string::npos) line.erase(0, cr + 1);
        if (line.find("│") == std::string::npos) continue;
        if (!line.starts_with("│") || !line.ends_with("│")) broken.push_back(line.substr(0, 200));
    }
    return broken;
}

}  // namespace testing_support
