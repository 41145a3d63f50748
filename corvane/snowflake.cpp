/*
 * Renders an id as JSON, parsing negatives as signed and the rest as unsigned.
 */
#include "corvane/snowflake.hpp"

namespace corvane {

nlohmann::ordered_json Snowflake::to_json() const {
    if (!numeric_) return text_;
    if (!text_.empty() && text_.front() == '-') return std::stoll(text_);
    return std::stoull(text_);
}

}  // namespace corvane
