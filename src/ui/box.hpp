#pragma once
// Boxes and panels: a rounded frame fitted to its text, optionally with a title set into the
// top border. Returns lines for Console::print_lines; plain values, any thread.
#include <vector>

#include "src/ui/text.hpp"

namespace gravlin::ui {

// `lines` framed with one blank of padding on each side; the frame in `border` style.
std::vector<Text> box(const std::vector<Text>& lines, const Style& border = {}, const Text& title = {});

// A box around a single line of text, frame and text in the same style.
std::vector<Text> box(const std::string& text, const Style& style);

}  // namespace gravlin::ui
