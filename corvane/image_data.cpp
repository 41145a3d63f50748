/*
 * Labels raw image bytes by their leading signature and wraps them, base64-encoded, in a data URI.
 */
#include "corvane/image_data.hpp"

#include "net/base64.hpp"

namespace corvane {

std::string_view image_mime_type(std::string_view b, ImageKinds kinds) {
    if (b.starts_with("\x89PNG")) return "image/png";
    if (b.starts_with("\xFF\xD8\xFF")) return "image/jpeg";
    // A narrower set stops before the later tests: with PNG_JPEG, bytes starting with "GIF89a" are
    // labelled image/png.
    if (kinds == ImageKinds::PNG_JPEG) return "image/png";
    if (b.starts_with("GIF89a") || b.starts_with("GIF87a")) return "image/gif";
    if (kinds == ImageKinds::PNG_JPEG_GIF) return "image/png";
    // A RIFF header has a four-byte size after "RIFF", so the "WEBP" tag sits at offset 8. The
    // size test comes first because substr() throws when the offset lies past the end.
    if (b.size() > 12 && b.starts_with("RIFF") && b.substr(8, 4) == "WEBP") return "image/webp";
    return "image/png";
}

std::string image_data_uri(std::string_view bytes, ImageKinds kinds) {
    return "data:" + std::string(image_mime_type(bytes, kinds)) + ";base64," + net::base64_encode(bytes);
}

}  // namespace corvane
