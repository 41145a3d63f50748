#pragma once
// Base64 of RFC 4648 (standard alphabet, "=" padding, no line breaks).
#include <string>
#include <string_view>

namespace net {

std::string base64_encode(std::string_view bytes);
// Throws std::invalid_argument on a character outside the alphabet or bad padding.
std::string base64_decode(std::string_view text);

}  // namespace net
