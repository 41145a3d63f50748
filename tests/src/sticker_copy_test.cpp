/*
 * Checks how a sticker's format and name become the file name for its upload, or nullopt when the
 * format gives no usable image. Stickers are built from JSON through from_data, so the reading of
 * the fields is covered too.
 */
#include "src/core/sticker_copy.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

TEST(StickerCopy, FileNameByFormat) {
    const discord::Endpoints endpoints{"http://api.test/api/v10", "http://cdn.test", "http://media.test"};
    struct Row {
        const char* name;
        nlohmann::json item;
        std::optional<std::string> file;
    };
    // Slash and backslash each become an underscore while dots stay, so "../a\b" gives
    // ".._a_b.png". An empty name falls back to "sticker".
    const std::vector<Row> rows = {
        {"png", {{"id", "1"}, {"name", "wave"}, {"format_type", 1}}, "wave.png"},
        {"apng is served as png", {{"id", "2"}, {"name", "spin"}, {"format_type", 2}}, "spin.png"},
        {"gif", {{"id", "4"}, {"name", "loop"}, {"format_type", 4}}, "loop.gif"},
        {"lottie has no image", {{"id", "3"}, {"name", "vector"}, {"format_type", 3}}, std::nullopt},
        {"an unknown format has no image", {{"id", "5"}, {"name", "new"}, {"format_type", 9}}, std::nullopt},
        {"a name is never a path", {{"id", "6"}, {"name", "../a\\b"}, {"format_type", 1}}, ".._a_b.png"},
        {"a sticker without a name", {{"id", "7"}, {"name", ""}, {"format_type", 4}}, "sticker.gif"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(gravlin::sticker_file_name(discord::Sticker::from_data(row.item, endpoints)), row.file);
    }
}

}  // namespace
