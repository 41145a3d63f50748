/*
 * Writes and reads the one-line record of an unfinished message; the reader takes the fields in
 * the order the writer puts them, each read consuming its part of the text.
 */
#include "src/core/unfinished_message.hpp"

#include <charconv>

#include <fmt/format.h>

namespace gravlin {

namespace {

// Reads a decimal number up to the next '/' (or the end) and steps past it.
template <class Number>
bool read_field(std::string_view& text, Number& out) {
    // Without a slash the field is the whole rest, which leaves `text` empty. The number must fill
    // its field, so "3x" fails, as does a number too large for its type.
    const auto slash = text.find('/');
    const std::string_view field = text.substr(0, slash);
    const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), out);
    if (error != std::errc() || end != field.data() + field.size() || field.empty()) return false;
    text.remove_prefix(slash == std::string_view::npos ? text.size() : slash + 1);
    return true;
}

}  // namespace

std::string unfinished_text(const UnfinishedMessage& message) {
    return fmt::format("{}/{}/{}/{}", message.channel_id, message.parts_posted, message.parts,
                       message.by_webhook ? 'w' : 'b');
}

std::optional<UnfinishedMessage> parse_unfinished(std::string_view text) {
    UnfinishedMessage out;
    if (!read_field(text, out.channel_id) || !read_field(text, out.parts_posted) || !read_field(text, out.parts))
        return std::nullopt;
    // For "12/1/3/w" three reads leave just "w"; a missing route or anything after it fails here.
    if (text != "w" && text != "b") return std::nullopt;
    out.by_webhook = text == "w";
    // The int fields can parse as negative; with this check 0 <= parts_posted <= parts holds for
    // every record returned.
    if (out.parts_posted < 0 || out.parts < out.parts_posted || out.channel_id == 0) return std::nullopt;
    return out;
}

}  // namespace gravlin
