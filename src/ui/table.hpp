#pragma once
// Tables for the screens: columns with a header, fixed or natural width and alignment, an
// optional title, header style, with or without a frame. Measured by display width; a cell too
// long for its column wraps onto more lines instead of breaking the frame. Plain values.
#include <optional>
#include <string>
#include <vector>

#include "src/ui/text.hpp"

namespace gravlin::ui {

struct Column {
    std::string header = {};
    std::optional<int> width = std::nullopt;  // content columns; natural width when absent
    Text::Align align = Text::Align::LEFT;
    Style style = {};          // under each cell's own style
};

class Table {
public:
    Table& title(Text title) { title_ = std::move(title); return *this; }
    Table& header_style(Style style) { header_style_ = style; return *this; }
    Table& show_header(bool show) { show_header_ = show; return *this; }
    Table& borders(bool show) { borders_ = show; return *this; }
    Table& add_column(Column column) { columns_.push_back(std::move(column)); return *this; }
    // Missing cells are empty; extra cells are ignored.
    Table& add_row(std::vector<Text> cells) { rows_.push_back(std::move(cells)); return *this; }

    // The table's lines, at most `max_width` columns wide where the content allows.
    [[nodiscard]] std::vector<Text> render(int max_width) const;

private:
    std::vector<int> widths(int max_width) const;

    Text title_;
    Style header_style_{.bold = true};
    bool show_header_ = true;
    bool borders_ = true;
    std::vector<Column> columns_;
    std::vector<std::vector<Text>> rows_;
};

}  // namespace gravlin::ui
