#pragma once
// Reads a multipart/form-data body (RFC 7578) as the stand-in service receives it from
// message uploads. Pure function; any thread.
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace sandbox::corvane {

struct FormPart {
    std::string name;
    std::optional<std::string> filename;
    std::optional<std::string> content_type;
    std::string data;
};

// Throws std::invalid_argument when the content type has no boundary or the body is not a
// well-formed form (missing delimiter, part without a name, unterminated body).
std::vector<FormPart> parse_form_data(std::string_view content_type, std::string_view body);

}  // namespace sandbox::corvane
