/*
 * Fills in the nested parts of an Embed and turns the whole into JSON. The set_ methods build a
 * complete object and then assign it, so a repeated call drops the earlier one's values, while
 * add_field() accumulates in call order. to_dict() copies and leaves the Embed unchanged, so one
 * Embed can be sent repeatedly.
 */
#include "corvane/models/embed.hpp"

namespace corvane {

Embed& Embed::set_footer(std::string text, std::string icon_url) {
    // The JSON library reads a braced list of string-keyed pairs as an object, so this is {"text":
    // ...} and not an array.
    Json f = {{"text", std::move(text)}};
    // An empty icon_url means "not given": the key is left out, not sent as "".
    if (!icon_url.empty()) f["icon_url"] = std::move(icon_url);
    footer = std::move(f);
    return *this;
}

Embed& Embed::set_image(std::string url_) {
    image = Json{{"url", std::move(url_)}};
    return *this;
}

Embed& Embed::set_thumbnail(std::string url_) {
    thumbnail = Json{{"url", std::move(url_)}};
    return *this;
}

Embed& Embed::set_author(std::string name, std::string url_, std::string icon_url) {
    Json a = {{"name", std::move(name)}};
    if (!url_.empty()) a["url"] = std::move(url_);
    if (!icon_url.empty()) a["icon_url"] = std::move(icon_url);
    author = std::move(a);
    return *this;
}

Embed& Embed::add_field(std::string name, std::string value, bool inline_) {
    fields.push_back(Json{{"name", std::move(name)}, {"value", std::move(value)}, {"inline", inline_}});
    return *this;
}

Embed::Json Embed::to_dict() const {
    Json out = Json::object();
    // Tests presence, not content: a title set to "" is still written.
    if (title) out["title"] = *title;
    if (description) out["description"] = *description;
    if (url) out["url"] = *url;
    if (color) out["color"] = *color;
    if (timestamp) out["timestamp"] = *timestamp;
    if (footer) out["footer"] = *footer;
    if (image) out["image"] = *image;
    if (thumbnail) out["thumbnail"] = *thumbnail;
    if (author) out["author"] = *author;
    if (!fields.empty()) out["fields"] = fields;
    return out;
}

}  // namespace corvane
