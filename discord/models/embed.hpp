#pragma once
// An embed of a message: a bot's rich card ("rich") or a link preview Discord made itself
// (any other type). Only what a copy can show again is read: texts, links, colour, time and
// the image and thumbnail URLs. Absent or null members read as empty. Plain value.
#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

namespace discord {

struct EmbedField {
    std::string name;
    std::string value;
    bool inline_ = false;
    friend bool operator==(const EmbedField&, const EmbedField&) = default;
};

struct Embed {
    std::string type = "rich";  // an absent type is a rich embed, as when a bot sends one
    std::string title;
    std::string description;
    std::string url;
    std::optional<long long> color;
    std::string timestamp;  // ISO 8601 as sent
    std::string author_name;
    std::string author_url;
    std::string author_icon_url;
    std::string footer_text;
    std::string footer_icon_url;
    std::vector<EmbedField> fields;
    std::string image_url;
    std::string thumbnail_url;

    [[nodiscard]] bool is_rich() const noexcept { return type == "rich"; }

    // Throws when a member has the wrong type (the message then leaves this embed out).
    static Embed from_data(const nlohmann::json& data);
    friend bool operator==(const Embed&, const Embed&) = default;
};

}  // namespace discord
