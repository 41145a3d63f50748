/*
 * Grows one string: the constructor opens the parenthesis, the field() overloads format a value
 * and end in raw(), which places the separators, and str() closes it.
 */
#include "corvane/models/repr.hpp"

#include <nlohmann/json.hpp>

namespace corvane::detail {

ReprBuilder::ReprBuilder(std::string_view type) : out_(type) { out_ += '('; }

ReprBuilder& ReprBuilder::raw(std::string_view name, std::string_view text) {
    if (!first_) out_ += ", ";
    first_ = false;
    out_ += name;
    out_ += '=';
    out_ += text;
    return *this;
}

ReprBuilder& ReprBuilder::field(std::string_view name, std::string_view text) {
    // Replacing invalid UTF-8 keeps a debugging aid from throwing on odd service data.
    return raw(name, nlohmann::json(std::string(text))
                         .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

ReprBuilder& ReprBuilder::field(std::string_view name, bool value) {
    return raw(name, value ? "true" : "false");
}

ReprBuilder& ReprBuilder::field(std::string_view name, const std::vector<std::uint64_t>& ids) {
    // Ids 3 and 5 give [3, 5]; an empty vector gives [].
    std::string list = "[";
    for (std::size_t i = 0; i < ids.size(); ++i) {
        if (i) list += ", ";
        list += std::to_string(ids[i]);
    }
    list += ']';
    return raw(name, list);
}

std::string ReprBuilder::str() {
    // Must be the last call on a builder, since the text is moved out.
    out_ += ')';
    return std::move(out_);
}

}  // namespace corvane::detail
