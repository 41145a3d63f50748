#pragma once
// Builds the debugging text form shared by the models: Type(field=value, ...), fields in
// declaration order. Text is written as a quoted JSON string (so control characters cannot
// break a log line), absent values as null. Any thread; one builder per text.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace corvane::detail {

class ReprBuilder {
public:
    explicit ReprBuilder(std::string_view type);

    ReprBuilder& raw(std::string_view name, std::string_view text);
    ReprBuilder& field(std::string_view name, std::string_view text);
    ReprBuilder& field(std::string_view name, const std::string& text) {
        return field(name, std::string_view(text));
    }
    ReprBuilder& field(std::string_view name, const char* text) {
        return field(name, std::string_view(text));
    }
    ReprBuilder& field(std::string_view name, bool value);
    template <class T>
        requires std::is_integral_v<T>
    ReprBuilder& field(std::string_view name, T value) {
        return raw(name, std::to_string(value));
    }
    template <class T>
    ReprBuilder& field(std::string_view name, const std::optional<T>& value) {
        if (!value) return raw(name, "null");
        return field(name, *value);
    }
    ReprBuilder& field(std::string_view name, const std::vector<std::uint64_t>& ids);

    [[nodiscard]] std::string str();

private:
    std::string out_;
    bool first_ = true;
};

}  // namespace corvane::detail
