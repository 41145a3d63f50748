#pragma once
// EmojiValue: the emoji argument of the reaction operations, either a text ("👍", ":thumbsup:",
// "<:party:123>") or any emoji object offering `id` and `name` members (plain or optional).
// The object's fields are copied at construction; plain value, any thread.
#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

namespace corvane {

namespace detail {
template <class T>
struct is_std_optional : std::false_type {};
template <class T>
struct is_std_optional<std::optional<T>> : std::true_type {};

template <class T>
std::optional<std::uint64_t> emoji_id_of(const T& v) {
    if constexpr (is_std_optional<T>::value) {
        if (!v) return std::nullopt;
        return emoji_id_of(*v);
    } else {
        static_assert(std::integral<T>, "an emoji id is an integer");
        return static_cast<std::uint64_t>(v);
    }
}

template <class T>
std::optional<std::string> emoji_name_of(const T& v) {
    if constexpr (is_std_optional<T>::value) {
        if (!v) return std::nullopt;
        return emoji_name_of(*v);
    } else {
        return std::string(v);
    }
}
}  // namespace detail

struct EmojiValue {
    EmojiValue(std::string text) : text(std::move(text)) {}        // NOLINT: implicit by design
    EmojiValue(const char* text) : text(text) {}                   // NOLINT
    EmojiValue(std::string_view text) : text(std::string(text)) {}  // NOLINT

    template <class E>
        requires requires(const E& e) {
            e.id;
            e.name;
        } && (!std::convertible_to<E, std::string_view>)
    EmojiValue(const E& emoji)  // NOLINT: any emoji model converts
        : is_object(true), id(detail::emoji_id_of(emoji.id)), name(detail::emoji_name_of(emoji.name)) {
        if constexpr (requires { to_string(emoji); }) text = to_string(emoji);
    }

    // For a text: the text. For an object: its text form when it has one, else empty.
    std::string text;
    bool is_object = false;
    std::optional<std::uint64_t> id;
    std::optional<std::string> name;
};

}  // namespace corvane
