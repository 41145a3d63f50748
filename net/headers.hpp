#pragma once
// HTTP header list: keeps order and repeats, looks names up ignoring ASCII case.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace net {

class Headers {
public:
    Headers() = default;
    Headers(std::initializer_list<std::pair<std::string, std::string>> init) : items_(init) {}

    // Replaces every header of that name by one with `value`.
    void set(std::string name, std::string value);
    void add(std::string name, std::string value);
    void erase(std::string_view name);
    // First value of that name.
    [[nodiscard]] std::optional<std::string> get(std::string_view name) const;
    [[nodiscard]] bool contains(std::string_view name) const { return get(name).has_value(); }

    [[nodiscard]] const std::vector<std::pair<std::string, std::string>>& items() const noexcept { return items_; }
    [[nodiscard]] bool empty() const noexcept { return items_.empty(); }
    auto begin() const noexcept { return items_.begin(); }
    auto end() const noexcept { return items_.end(); }

private:
    std::vector<std::pair<std::string, std::string>> items_;
};

bool iequals(std::string_view a, std::string_view b) noexcept;

}  // namespace net
