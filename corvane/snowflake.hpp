#pragma once
// Snowflake: an id argument of the REST operations, given as an integer or as text. It keeps
// the form it was given in: routes and bodies want its decimal text, a few bodies pass it on
// unchanged (integer stays a JSON number, text stays a string). Plain value, any thread.
#include <concepts>
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace corvane {

class Snowflake {
public:
    template <std::integral T>
        requires(!std::same_as<T, bool> && !std::same_as<T, char>)
    Snowflake(T value)  // NOLINT: implicit on purpose, ids are passed as plain integers
        : text_(std::to_string(value)), numeric_(true), zero_(value == 0) {}
    Snowflake(std::string text) : text_(std::move(text)) {}  // NOLINT
    Snowflake(const char* text) : text_(text) {}              // NOLINT
    Snowflake(std::string_view text) : text_(text) {}         // NOLINT

    // The decimal (or given) text, as it goes into a route or a decimal-text body member.
    [[nodiscard]] const std::string& str() const noexcept { return text_; }
    // False for the integer 0 and for empty text: the "when non-empty" test of optional ids.
    [[nodiscard]] bool nonempty() const noexcept { return !zero_ && !text_.empty(); }
    [[nodiscard]] bool is_integer() const noexcept { return numeric_; }
    // The value as given: a JSON number for an integer, a JSON string for text.
    [[nodiscard]] nlohmann::ordered_json to_json() const;

    friend bool operator==(const Snowflake& a, const Snowflake& b) { return a.text_ == b.text_; }

private:
    std::string text_;
    bool numeric_ = false;
    bool zero_ = false;
};

}  // namespace corvane
