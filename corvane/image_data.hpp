#pragma once
// Image bytes as the "data:{mime};base64,{data}" text the REST operations send. Which
// signatures are recognised differs per operation, so the caller names them. Any thread.
#include <string>
#include <string_view>

namespace corvane {

enum class ImageKinds { PNG_JPEG, PNG_JPEG_GIF, PNG_JPEG_GIF_WEBP };

// The MIME type of the first signature in `kinds` that `bytes` starts with; "image/png" when none.
std::string_view image_mime_type(std::string_view bytes, ImageKinds kinds);
std::string image_data_uri(std::string_view bytes, ImageKinds kinds);

}  // namespace corvane
