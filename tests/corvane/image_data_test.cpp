/*
 * Checks that image bytes get a MIME type from their leading signature, limited to the kinds an
 * operation accepts, with image/png as the fallback for everything else, and that the data URI
 * carries that type with padded base64.
 */
#include "corvane/image_data.hpp"

#include <gtest/gtest.h>

namespace corvane {
namespace {

using namespace std::string_literals;

struct MimeCase {
    const char* name;
    std::string bytes;
    const char* png_jpeg;
    const char* png_jpeg_gif;
    const char* all;
};

TEST(ImageMimeType, SignaturesPerOperationFamily) {
    // RIFF, four bytes and WEBP make 12 bytes, and the x makes 13. WebP needs more than 12, so the
    // copy cut to 12 falls back to PNG.
    const std::string webp13 = "RIFF\x01\x02\x03\x04WEBPx";
    const MimeCase cases[] = {
        {"png", "\x89PNG\r\n"s, "image/png", "image/png", "image/png"},
        {"jpeg", "\xFF\xD8\xFF\xE0"s, "image/jpeg", "image/jpeg", "image/jpeg"},
        {"gif89a", "GIF89a...", "image/png", "image/gif", "image/gif"},
        {"gif87a", "GIF87a...", "image/png", "image/gif", "image/gif"},
        {"webp over 12 bytes", webp13, "image/png", "image/png", "image/webp"},
        {"webp of exactly 12 bytes", webp13.substr(0, 12), "image/png", "image/png", "image/png"},
        {"unknown", "hello", "image/png", "image/png", "image/png"},
        {"empty", "", "image/png", "image/png", "image/png"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(image_mime_type(c.bytes, ImageKinds::PNG_JPEG), c.png_jpeg);
        EXPECT_EQ(image_mime_type(c.bytes, ImageKinds::PNG_JPEG_GIF), c.png_jpeg_gif);
        EXPECT_EQ(image_mime_type(c.bytes, ImageKinds::PNG_JPEG_GIF_WEBP), c.all);
    }
}

TEST(ImageDataUri, Base64WithPadding) {
    EXPECT_EQ(image_data_uri("GIF89a", ImageKinds::PNG_JPEG_GIF), "data:image/gif;base64,R0lGODlh");
    // The s suffix keeps the trailing zero byte, which a plain literal would lose. Four bytes
    // encode as "/9j/" plus "AA==".
    EXPECT_EQ(image_data_uri("\xFF\xD8\xFF\x00"s, ImageKinds::PNG_JPEG), "data:image/jpeg;base64,/9j/AA==");
    EXPECT_EQ(image_data_uri("", ImageKinds::PNG_JPEG), "data:image/png;base64,");
}

}  // namespace
}  // namespace corvane
