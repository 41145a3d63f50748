/*
 * Frames text lines in a rounded border, building the top edge, one row per line and the bottom
 * edge as values for the caller to print. One inner width, taken from the widest line or the
 * title, is used for all three, which keeps the right edge straight.
 */
#include "src/ui/box.hpp"

#include <algorithm>

namespace gravlin::ui {

std::vector<Text> box(const std::vector<Text>& lines, const Style& border, const Text& title) {
    int inner = 0;
    for (const auto& l : lines) inner = std::max(inner, l.width());
    inner += 2;
    int title_width = title.empty() ? 0 : title.width() + 2;
    inner = std::max(inner, title_width + 2);

    std::vector<Text> out;
    Text top("╭", border);
    if (title.empty()) {
        top.append(repeat("─", inner), border);
    } else {
        int left = (inner - title_width) / 2;
        top.append(repeat("─", left), border);
        top.append(" ");
        top.append(title);
        top.append(" ");
        top.append(repeat("─", inner - title_width - left), border);
    }
    top.append("╮", border);
    out.push_back(std::move(top));
    for (const auto& l : lines) {
        Text row("│", border);
        row.append(" ");
        row.append(l.padded(inner - 2, Text::Align::LEFT));
        row.append(" ");
        row.append("│", border);
        out.push_back(std::move(row));
    }
    Text bottom("╰", border);
    bottom.append(repeat("─", inner), border);
    bottom.append("╯", border);
    out.push_back(std::move(bottom));
    return out;
}

std::vector<Text> box(const std::string& text, const Style& style) {
    return box(std::vector<Text>{Text(text, style)}, style);
}

}  // namespace gravlin::ui
