/*
 * Reads an emoji from JSON, writes it as text and hashes it for use as a key. Whether `id` is set
 * selects the text form, while the hash covers the same two fields that operator== compares.
 */
#include "corvane/models/partial_emoji.hpp"

#include "corvane/models/json_fields.hpp"
#include "corvane/models/repr.hpp"

namespace corvane {

PartialEmoji PartialEmoji::from_data(const nlohmann::ordered_json& data) {
    PartialEmoji e;
    e.name = detail::optional_text(data, "name");
    e.id = detail::optional_snowflake(data, "id");
    e.animated = detail::bool_or(data, "animated", false);
    return e;
}

std::string PartialEmoji::to_string() const {
    // Without an id, `animated` has no effect. Name "wave", id 42 and animated true give
    // <a:wave:42>; a missing name gives <a::42>.
    if (!id) return name.value_or("");
    std::string out = animated ? "<a:" : "<:";
    out += name.value_or("");
    out += ':';
    out += std::to_string(*id);
    out += '>';
    return out;
}

std::string PartialEmoji::repr() const {
    return detail::ReprBuilder("PartialEmoji")
        .field("name", name)
        .field("id", id)
        .field("animated", animated)
        .str();
}

std::string to_string(const PartialEmoji& emoji) { return emoji.to_string(); }

std::ostream& operator<<(std::ostream& os, const PartialEmoji& emoji) {
    return os << emoji.to_string();
}

}  // namespace corvane

std::size_t std::hash<corvane::PartialEmoji>::operator()(
    const corvane::PartialEmoji& e) const noexcept {
    // Distinct seeds for "absent" keep an absent id apart from the id 0.
    std::size_t h = e.id ? std::hash<std::uint64_t>{}(*e.id) : 0x9e3779b97f4a7c15ULL;
    const std::size_t n = e.name ? std::hash<std::string>{}(*e.name) : 0x51ed270b27ULL;
    // `animated` must stay out of the hash: operator== ignores it, and equal emojis have to hash
    // alike.
    return h ^ (n + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2));
}
