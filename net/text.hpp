#pragma once
// ASCII text helpers every layer shares. Protocol words (schemes, host names, header values,
// event names, command words) are ASCII by definition, so these never depend on the process
// locale and leave every byte outside A-Z and the six C blanks alone, UTF-8 included.
// Pure functions; any thread.
#include <cstddef>
#include <string>
#include <string_view>

namespace net {

// `s` with A-Z turned into a-z.
[[nodiscard]] std::string lower(std::string_view s);

// `s` without leading and trailing blanks: space, \t, \n, \v, \f, \r.
[[nodiscard]] std::string_view trim(std::string_view s);

// A byte count as people read a limit: "25 MiB", "512 KiB", "1000 bytes" (whole units only,
// so that a limit is never shown rounded).
[[nodiscard]] std::string size_text(std::size_t bytes);

}  // namespace net
