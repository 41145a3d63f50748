#pragma once
// Source messages for the history tests, in the shape the Discord stand-in seeds: ids above T0
// by less than 2^22 carry the same second (2021-03-04 23:06:07 UTC), so a test can name
// messages 1, 2, 3 ... and know the head line each gets.
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

namespace testing_support {

inline constexpr std::uint64_t T0 = 817171076743168000ULL;
inline constexpr std::uint64_t CHANNEL = 950, THREAD = 960;

// Message T0 + n by user 801, with `extra` members merged in.
inline nlohmann::ordered_json message(std::uint64_t n, std::string content,
                                      nlohmann::ordered_json extra = nlohmann::ordered_json::object()) {
    nlohmann::ordered_json m{{"id", std::to_string(T0 + n)}, {"author", "801"}, {"content", std::move(content)}};
    m.update(extra);
    return m;
}

}  // namespace testing_support
