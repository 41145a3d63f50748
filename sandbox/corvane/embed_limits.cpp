/*
 * Walks the embeds of one message and adds up the lengths of their titles, descriptions, author
 * names, footer texts and field names and values. Each text is checked against its own limit on
 * the way and the first breach throws, so the total is compared only once the single texts have
 * passed. The path of the current object is handed down to the helpers, so an error names the
 * exact spot.
 */
#include "sandbox/corvane/embed_limits.hpp"

#include <string>

namespace sandbox::corvane {

namespace {

constexpr std::size_t EMBED_TEXT_TOTAL = 6000;
constexpr std::size_t EMBED_FIELDS = 25;

// The length of the text under `key` of `object` (0 when absent or null), refused when it is
// no text, is longer than `most`, or is empty where the service needs one.
std::size_t embed_text(const Json& object, const char* key, std::size_t most, bool needed, const std::string& at) {
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) {
        if (needed) throw invalid_field(at + key, "This field is required.");
        return 0;
    }
    if (!it->is_string()) throw invalid_field(at + key, "Must be a string.");
    const auto length = utf8_length(it->get_ref<const std::string&>());
    // `needed` raises the lower bound to 1: an empty title passes, an empty field name does not.
    if ((needed && length == 0) || length > most)
        throw invalid_field(at + key, "Must be between " + std::to_string(needed ? 1 : 0) + " and " +
                                          std::to_string(most) + " in length.");
    return length;
}

// A nested object such as "footer": absent or null is none; anything else must be an object.
const Json* embed_part(const Json& embed, const char* key, const std::string& at) {
    const auto it = embed.find(key);
    if (it == embed.end() || it->is_null()) return nullptr;
    if (!it->is_object()) throw invalid_field(at + key, "Must be an object.");
    return &*it;
}

}  // namespace

void check_embed_limits(const Json& embeds) {
    std::size_t total = 0;
    for (std::size_t i = 0; i < embeds.size(); ++i) {
        const Json& embed = embeds[i];
        const std::string at = "embeds." + std::to_string(i) + ".";
        total += embed_text(embed, "title", 256, false, at);
        total += embed_text(embed, "description", 4096, false, at);
        // The author may be left out, but once present it needs a name: {"author": {}} in the
        // first embed fails at "embeds.0.author.name".
        if (const Json* author = embed_part(embed, "author", at)) total += embed_text(*author, "name", 256, true, at + "author.");
        if (const Json* footer = embed_part(embed, "footer", at)) total += embed_text(*footer, "text", 2048, true, at + "footer.");
        const auto fields = embed.find("fields");
        // Fields come last for an embed, so skipping ahead loses nothing; a check added below this
        // line would not run for embeds without fields.
        if (fields == embed.end() || fields->is_null()) continue;
        if (!fields->is_array()) throw invalid_field(at + "fields", "Must be an array.");
        if (fields->size() > EMBED_FIELDS) throw invalid_field(at + "fields", "Must be 25 or fewer in length.");
        for (std::size_t f = 0; f < fields->size(); ++f) {
            const Json& field = (*fields)[f];
            // Ends in a dot because embed_text appends the key directly, as in
            // "embeds.0.fields.3." plus "value".
            const std::string field_at = at + "fields." + std::to_string(f) + ".";
            if (!field.is_object()) throw invalid_field(at + "fields." + std::to_string(f), "Must be an object.");
            total += embed_text(field, "name", 256, true, field_at);
            total += embed_text(field, "value", 1024, true, field_at);
        }
    }
    // Two descriptions of 3500 each pass their own limit of 4096 but fail here with 7000; exactly
    // 6000 still passes.
    if (total > EMBED_TEXT_TOTAL) throw invalid_field("embeds", "Embed size exceeds maximum size of 6000");
}

}  // namespace sandbox::corvane
