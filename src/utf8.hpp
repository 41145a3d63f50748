#pragma once
// UTF-8 decoding shared by the console kit, the configuration writer and the state file writer.
// Pure functions; any thread.
#include <cstddef>
#include <string>
#include <string_view>

namespace gravlin {

// Decodes the code point at utf8[i] and advances i past it. An ill-formed sequence (a stray
// byte, an overlong form, a surrogate, a code point past U+10FFFF, a sequence cut short) gives
// U+FFFD and advances past the longest start of a valid sequence it holds, at least one byte.
char32_t decode_utf8(std::string_view utf8, std::size_t& i);

// Appends the UTF-8 bytes of `cp` to `out`.
void append_utf8(std::string& out, char32_t cp);

// The first `count` code points of `utf8` (all of it when shorter), never cutting one in half.
std::string_view utf8_prefix(std::string_view utf8, std::size_t count);

}  // namespace gravlin
