/*
 * Packs three bytes, or four 6-bit values, into one 24-bit integer and slices it the other way.
 * Decoding accepts exactly the strings that encoding can produce, so each byte sequence has a
 * single text form.
 */
#include "net/base64.hpp"

#include <stdexcept>

namespace net {

namespace {
constexpr char ALPHABET[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int value_of(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}
}  // namespace

std::string base64_encode(std::string_view bytes) {
    std::string out;
    // Rounds up to whole groups: 4 bytes give (4 + 2) / 3 * 4 = 8 characters.
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    // Going through unsigned char matters: a negative char would sign-extend, and n >> 18 would
    // then index outside ALPHABET.
    auto at = [&](std::size_t k) { return static_cast<unsigned char>(bytes[k]); };
    for (; i + 3 <= bytes.size(); i += 3) {
        unsigned n = at(i) << 16 | at(i + 1) << 8 | at(i + 2);
        out += {ALPHABET[n >> 18], ALPHABET[(n >> 12) & 63], ALPHABET[(n >> 6) & 63], ALPHABET[n & 63]};
    }
    // One leftover byte fills two characters: "M" (0x4D) gives n = 0x4D0000, indices 19 and 16,
    // hence "TQ==".
    if (auto left = bytes.size() - i; left == 1) {
        unsigned n = at(i) << 16;
        out += {ALPHABET[n >> 18], ALPHABET[(n >> 12) & 63], '=', '='};
    } else if (left == 2) {
        unsigned n = at(i) << 16 | at(i + 1) << 8;
        out += {ALPHABET[n >> 18], ALPHABET[(n >> 12) & 63], ALPHABET[(n >> 6) & 63], '='};
    }
    return out;
}

std::string base64_decode(std::string_view text) {
    if (text.size() % 4 != 0) throw std::invalid_argument("Invalid Base64: length is not a multiple of 4");
    std::string out;
    out.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        bool last = i + 4 == text.size();
        int v[4];
        int pad = 0;
        for (int k = 0; k < 4; ++k) {
            char c = text[i + k];
            // Padding counts only in the last two places of the final group; any other "=" reaches
            // value_of(), which returns -1, and is rejected.
            if (c == '=' && last && k >= 2) {
                v[k] = 0;
                ++pad;
                continue;
            }
            // A data character after "=" means the padding sat in the middle.
            if (pad > 0 || (v[k] = value_of(c)) < 0)
                throw std::invalid_argument("Invalid Base64: bad character at offset " + std::to_string(i + k));
        }
        // "TR==" gives 0x4D1000, whose low 16 bits are not zero, so it is refused although its
        // first byte matches "TQ==".
        unsigned n = static_cast<unsigned>(v[0] << 18 | v[1] << 12 | v[2] << 6 | v[3]);
        // Canonical form only: the bits that padding discards must be zero.
        if ((pad == 1 && (n & 0xFF) != 0) || (pad == 2 && (n & 0xFFFF) != 0))
            throw std::invalid_argument("Invalid Base64: non-zero padding bits");
        out.push_back(static_cast<char>(n >> 16));
        if (pad < 2) out.push_back(static_cast<char>((n >> 8) & 0xFF));
        if (pad < 1) out.push_back(static_cast<char>(n & 0xFF));
    }
    return out;
}

}  // namespace net
