#pragma once
// Embed: builder for the embed object that message operations send in their "embeds" array.
// A plain value (construct with designated initializers, chain the setters); holds no REST
// reference and sends nothing. Any thread.
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace corvane {

struct Embed {
    using Json = nlohmann::ordered_json;

    std::optional<std::string> title = std::nullopt;
    std::optional<std::string> description = std::nullopt;
    std::optional<std::string> url = std::nullopt;
    std::optional<long long> color = std::nullopt;
    std::optional<std::string> timestamp = std::nullopt;
    std::optional<Json> footer = std::nullopt;
    std::optional<Json> image = std::nullopt;
    std::optional<Json> thumbnail = std::nullopt;
    std::optional<Json> author = std::nullopt;
    std::vector<Json> fields = {};

    // Each replaces the whole nested object and returns this Embed for chaining.
    Embed& set_footer(std::string text, std::string icon_url = {});
    Embed& set_image(std::string url);
    Embed& set_thumbnail(std::string url);
    Embed& set_author(std::string name, std::string url = {}, std::string icon_url = {});
    // Appends one {"name", "value", "inline"} object; no limit, no length check.
    Embed& add_field(std::string name, std::string value, bool inline_ = false);

    // Members in field order, each present exactly when set; "fields" only when non-empty.
    [[nodiscard]] Json to_dict() const;

    friend bool operator==(const Embed&, const Embed&) = default;
};

}  // namespace corvane
