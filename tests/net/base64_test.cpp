/*
 * Checks the Base64 functions in both directions: known pairs, a round trip over every byte value,
 * and malformed text, which decoding must refuse with std::invalid_argument.
 */
#include "net/base64.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

TEST(Base64Test, Rfc4648VectorsBothWays) {
    // The last row needs the explicit length because its first byte is NUL; its bits split into 0,
    // 15, 63 and 62, which covers both '/' and '+'.
    const std::pair<std::string, std::string> rows[] = {
        {"", ""},           {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
        {std::string("\0\xff\xfe", 3), "AP/+"},
    };
    for (const auto& [plain, encoded] : rows) {
        SCOPED_TRACE(encoded);
        EXPECT_EQ(net::base64_encode(plain), encoded);
        EXPECT_EQ(net::base64_decode(encoded), plain);
    }
}

TEST(Base64Test, AllByteValuesSurviveARoundTrip) {
    std::string bytes;
    for (int i = 0; i < 256; ++i) bytes.push_back(static_cast<char>(i));
    EXPECT_EQ(net::base64_decode(net::base64_encode(bytes)), bytes);
}

TEST(Base64Test, DecodeRejectsMalformedText) {
    // In "Zh==" the h is 33 (100001), so its low four bits, which no byte uses, are not zero.
    const std::pair<const char*, const char*> rows[] = {
        {"length not a multiple of four", "Zm9"},
        {"character outside the alphabet", "Zm9*"},
        {"URL-safe alphabet", "AP_-"},
        {"padding in the middle", "Zg==Zm9v"},
        {"data after padding", "Zg=v"},
        {"three padding characters", "Z==="},
        {"non-zero bits under padding", "Zh=="},
        {"line break", "Zm9v\nYmFy"},
    };
    for (const auto& [name, text] : rows) {
        SCOPED_TRACE(name);
        EXPECT_THROW(net::base64_decode(text), std::invalid_argument);
    }
}

}  // namespace
