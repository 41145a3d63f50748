#pragma once
// The text a post shows for a sticker it cannot attach as an image (a vector animation, or an
// image that failed to download): "[sticker: name]" on a line of its own after the text.
// Pure functions; any thread.
#include <string>
#include <string_view>

namespace gravlin {

std::string sticker_note(std::string_view name);
// `line` on its own line at the end of `text` (the whole text when `text` is empty).
void append_line(std::string& text, std::string_view line);

}  // namespace gravlin
