/*
 * Flattens an embed's nested JSON into the plain strings of an Embed. Absent or null members keep
 * their defaults, whereas a wrong type throws, so the caller decides what becomes of a malformed
 * embed. Nested objects go through text_in, which looks up the object first and then the text in
 * it.
 */
#include "discord/models/embed.hpp"

#include "discord/errors.hpp"
#include "discord/models/json_member.hpp"

namespace discord {

namespace {

// A nested object ("author", "footer", "image"): absent or null is an empty one.
const nlohmann::json& embed_member_object(const nlohmann::json& data, const char* key) {
    // Static because a reference to it is returned; a local object would be gone by the time the
    // caller searched it.
    static const nlohmann::json empty = nlohmann::json::object();
    auto it = data.find(key);
    if (it == data.end() || it->is_null()) return empty;
    if (!it->is_object()) throw DiscordException(std::string("An embed's \"") + key + "\" is not an object");
    return *it;
}

std::string text_in(const nlohmann::json& data, const char* object, const char* key) {
    return member_or(embed_member_object(data, object), key, std::string{});
}

}  // namespace

Embed Embed::from_data(const nlohmann::json& data) {
    // Needed because find on a non-object just reports nothing found: a bare string would
    // otherwise pass as an empty rich embed.
    if (!data.is_object()) throw DiscordException("An embed is not an object");
    Embed e;
    e.type = member_or(data, "type", e.type);
    e.title = member_or(data, "title", std::string{});
    e.description = member_or(data, "description", std::string{});
    e.url = member_or(data, "url", std::string{});
    // Colour 0 is a real value (black), so an absent colour stays unset instead of becoming 0.
    if (auto it = data.find("color"); it != data.end() && !it->is_null()) e.color = member_or(data, "color", 0LL);
    e.timestamp = member_or(data, "timestamp", std::string{});
    e.author_name = text_in(data, "author", "name");
    e.author_url = text_in(data, "author", "url");
    e.author_icon_url = text_in(data, "author", "icon_url");
    e.footer_text = text_in(data, "footer", "text");
    e.footer_icon_url = text_in(data, "footer", "icon_url");
    e.image_url = text_in(data, "image", "url");
    e.thumbnail_url = text_in(data, "thumbnail", "url");
    if (auto it = data.find("fields"); it != data.end() && !it->is_null()) {
        if (!it->is_array()) throw DiscordException("An embed's \"fields\" is not a list");
        for (const auto& f : *it) {
            // As with the embed itself, a non-object would otherwise slip through as a blank
            // field.
            if (!f.is_object()) throw DiscordException("An embed field is not an object");
            e.fields.push_back(EmbedField{member_or(f, "name", std::string{}), member_or(f, "value", std::string{}),
                                          member_or(f, "inline", false)});
        }
    }
    return e;
}

}  // namespace discord
