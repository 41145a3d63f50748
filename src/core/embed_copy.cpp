/*
 * Converts the rich embeds of one message into target embeds that stay within its limits.
 * copied_embeds picks the embeds and shares one TextBudget among them; copied_embed fills each
 * card, passing its visible texts through `take`, which defuses, cuts and charges them. The order
 * of those calls decides which text is shortened when the total runs low, so moving one changes
 * the result. Links, colour and timestamp are not charged.
 */
#include "src/core/embed_copy.hpp"

#include <algorithm>
#include <string_view>

#include "src/corvane_bot/safe_text.hpp"
#include "src/utf8.hpp"

namespace gravlin {

namespace {

constexpr std::string_view ELLIPSIS = "\u2026";
// The service refuses a field without a name or a value; this shows as nothing.
constexpr std::string_view ZERO_WIDTH_SPACE = "\u200b";

// decode_utf8 moves `i` past what it read, so the loop header only counts.
std::size_t code_points(std::string_view text) {
    std::size_t count = 0;
    for (std::size_t i = 0; i < text.size(); ++count) decode_utf8(text, i);
    return count;
}

// The characters left of one post's total, spent text by text in the order they show.
class TextBudget {
public:
    // `text` cut to `limit` and to what is left, then paid for. Defused first, so that the
    // joiners count against the limits too.
    std::string take(std::string_view source, std::size_t limit) {
        const std::string defused = defuse_mass_mentions(source);
        const std::string_view text = defused;
        // The tighter of the text's own limit and the remaining total applies.
        limit = std::min(limit, left_);
        std::string out;
        if (code_points(text) <= limit) {
            out = std::string(text);
        } else if (limit > 0) {
            // One character is kept for the ellipsis: 300 against a limit of 256 become 255 plus
            // the ellipsis. At a limit of 0 the result stays empty.
            out = std::string(utf8_prefix(text, limit - 1));
            out += ELLIPSIS;
        }
        // Cannot wrap below zero, because the result is no longer than `limit`, which is at most
        // `left_`.
        left_ -= code_points(out);
        return out;
    }
    [[nodiscard]] bool spent() const noexcept { return left_ == 0; }

private:
    // A title of 256 and a description of 4096 leave 1648 for everything after them.
    std::size_t left_ = EmbedLimits::TOTAL;
};

// A link, colour or timestamp alone does not count as something to show.
bool shows_anything(const corvane::Embed& e) {
    return (e.title && !e.title->empty()) || (e.description && !e.description->empty()) || e.author || e.footer ||
           e.image || e.thumbnail || !e.fields.empty();
}

corvane::Embed copied_embed(const discord::Embed& source, TextBudget& budget) {
    corvane::Embed out;
    if (auto title = budget.take(source.title, EmbedLimits::TITLE); !title.empty()) out.title = std::move(title);
    // The author's link and icon go only with a name; without one they are dropped. The footer's
    // icon depends on its text in the same way.
    if (!source.author_name.empty()) {
        auto name = budget.take(source.author_name, EmbedLimits::AUTHOR_NAME);
        if (!name.empty()) out.set_author(std::move(name), source.author_url, source.author_icon_url);
    }
    if (auto text = budget.take(source.description, EmbedLimits::DESCRIPTION); !text.empty())
        out.description = std::move(text);
    for (const auto& field : source.fields) {
        if (out.fields.size() == EmbedLimits::FIELDS || budget.spent()) break;
        // The invisible filler for an empty name or value costs one character of the total like
        // any other.
        auto name = budget.take(field.name.empty() ? ZERO_WIDTH_SPACE : std::string_view(field.name),
                                EmbedLimits::FIELD_NAME);
        auto value = budget.take(field.value.empty() ? ZERO_WIDTH_SPACE : std::string_view(field.value),
                                 EmbedLimits::FIELD_VALUE);
        // With 5 characters left and a name of 5, the value comes back empty; the field is dropped
        // whole, as the service would refuse it.
        if (value.empty()) break;  // the total ran out on the name
        out.add_field(std::move(name), std::move(value), field.inline_);
    }
    if (!source.footer_text.empty()) {
        auto text = budget.take(source.footer_text, EmbedLimits::FOOTER_TEXT);
        if (!text.empty()) out.set_footer(std::move(text), source.footer_icon_url);
    }
    if (!source.url.empty()) out.url = source.url;
    if (source.color) out.color = *source.color;
    if (!source.timestamp.empty()) out.timestamp = source.timestamp;
    if (!source.image_url.empty()) out.set_image(source.image_url);
    if (!source.thumbnail_url.empty()) out.set_thumbnail(source.thumbnail_url);
    return out;
}

}  // namespace

// The pointers hold only while `embed` stays in place and its field list is not resized.
std::vector<std::string*> shown_texts(discord::Embed& embed) {
    std::vector<std::string*> texts{&embed.title, &embed.description, &embed.author_name, &embed.footer_text};
    for (auto& field : embed.fields) {
        texts.push_back(&field.name);
        texts.push_back(&field.value);
    }
    return texts;
}

std::vector<corvane::Embed> copied_embeds(const std::vector<discord::Embed>& embeds) {
    std::vector<corvane::Embed> out;
    TextBudget budget;
    for (const auto& source : embeds) {
        // Counts the embeds kept, so skipped link previews do not use up places.
        if (out.size() == EmbedLimits::PER_POST) break;
        if (!source.is_rich()) continue;
        auto embed = copied_embed(source, budget);
        if (shows_anything(embed)) out.push_back(std::move(embed));
    }
    return out;
}

}  // namespace gravlin
