/*
 * Lays out a table as styled lines. The column widths are settled first, then the title, frame,
 * header and rows are all drawn against those same widths, which is what keeps the frame lines
 * aligned. A cell longer than its column is wrapped, so it makes its row taller and not wider.
 * Nothing is cached between calls: a changed row or a new console width is picked up by the next
 * render.
 */
#include "src/ui/table.hpp"

#include <algorithm>

namespace gravlin::ui {
namespace {

// Words longer than this never force a column narrower than them unless the screen is tiny.
constexpr int MIN_FLEX_WIDTH = 8;

}  // namespace

std::vector<int> Table::widths(int max_width) const {
    std::vector<int> w(columns_.size(), 0);
    for (std::size_t c = 0; c < columns_.size(); ++c) {
        // A fixed width is taken as it stands, even when the header or a cell is longer; render()
        // wraps those to fit.
        if (columns_[c].width) {
            w[c] = *columns_[c].width;
            continue;
        }
        if (show_header_) w[c] = Text(columns_[c].header).width();
        for (const auto& row : rows_)
            if (c < row.size()) w[c] = std::max(w[c], row[c].width());
    }
    // Each column has a blank on both sides, plus a frame line between and around them.
    int overhead = static_cast<int>(columns_.size()) * 2 + (borders_ ? static_cast<int>(columns_.size()) + 1 : 0);
    // Three columns with a frame cost 3 * 2 + 4 = 10, so an 80-column console leaves 70 for
    // content. The value can be negative on a very narrow console.
    int available = max_width - overhead;
    auto total = [&] {
        int t = 0;
        for (int x : w) t += x;
        return t;
    };
    while (total() > available) {
        // Narrow the widest flexible column by one; fixed widths are the screen's promise.
        int widest = -1;
        // The strict comparison keeps the leftmost of equally wide columns, so two columns of 20
        // shrink in turn and stay within one of each other.
        for (std::size_t c = 0; c < columns_.size(); ++c)
            if (!columns_[c].width && w[c] > MIN_FLEX_WIDTH && (widest < 0 || w[c] > w[static_cast<std::size_t>(widest)]))
                widest = static_cast<int>(c);
        // No column can give way any more, so the table stays wider than max_width. Without this
        // exit the loop would not end.
        if (widest < 0) break;
        --w[static_cast<std::size_t>(widest)];
    }
    return w;
}

std::vector<Text> Table::render(int max_width) const {
    auto w = widths(max_width);
    const std::size_t n = columns_.size();
    std::vector<Text> out;
    const Style frame{};
    auto rule = [&](const char* left, const char* mid, const char* right) {
        Text t(left, frame);
        for (std::size_t c = 0; c < n; ++c) {
            t.append(repeat("─", w[c] + 2), frame);
            t.append(c + 1 < n ? mid : right, frame);
        }
        return t;
    };
    auto emit_row = [&](const std::vector<Text>& cells, bool header) {
        std::vector<std::vector<Text>> wrapped(n);
        // A row is as tall as its tallest wrapped cell; shorter cells are filled with blank lines
        // below so that the frame runs through.
        std::size_t height = 1;
        for (std::size_t c = 0; c < n; ++c) {
            // A line feed in a name from a service would start a line the frame does not expect.
            Text cell = c < cells.size() ? cells[c].one_line() : Text();
            cell = header ? cell.styled(header_style_) : cell.styled(columns_[c].style);
            wrapped[c] = cell.wrap(w[c]);
            height = std::max(height, wrapped[c].size());
        }
        for (std::size_t line = 0; line < height; ++line) {
            Text t;
            if (borders_) t.append("│", frame);
            for (std::size_t c = 0; c < n; ++c) {
                t.append(" ");
                Text part = line < wrapped[c].size() ? wrapped[c][line] : Text();
                t.append(part.padded(w[c], columns_[c].align));
                t.append(" ");
                if (borders_) t.append("│", frame);
            }
            out.push_back(std::move(t));
        }
    };

    // Must add up the same blanks and frame lines as the overhead in widths(), or the title is
    // centred against the wrong width.
    int table_width = 0;
    for (int x : w) table_width += x + 2;
    if (borders_) table_width += static_cast<int>(n) + 1;
    if (!title_.empty())
        for (auto& line : title_.one_line().styled(Style{.bold = true}).wrap(std::max(table_width, 1)))
            out.push_back(line.padded(table_width, Text::Align::CENTER));
    if (borders_) out.push_back(rule("┌", "┬", "┐"));
    if (show_header_) {
        std::vector<Text> headers;
        for (const auto& c : columns_) headers.emplace_back(c.header);
        emit_row(headers, true);
        if (borders_) out.push_back(rule("├", "┼", "┤"));
    }
    for (const auto& row : rows_) emit_row(row, false);
    if (borders_) out.push_back(rule("└", "┴", "┘"));
    return out;
}

}  // namespace gravlin::ui
