/*
 * Turns an ApiError into its reply body and builds the 400 and 404 errors that request checks
 * throw.
 */
#include "sandbox/corvane/api_error.hpp"

#include <cctype>

namespace sandbox::corvane {

Json ApiError::body() const {
    Json b = Json::object();
    b["code"] = code_;
    b["message"] = what();
    if (!errors_.is_null()) b["errors"] = errors_;
    return b;
}

ApiError invalid_field(const std::string& field, const std::string& why) {
    Json errors = Json::object();
    errors[field] = why;
    return ApiError(400, "INVALID_FORM_BODY", "Invalid Form Body", std::move(errors));
}

ApiError not_found(const std::string& what) {
    std::string code = "UNKNOWN_";
    // "guild" gives UNKNOWN_GUILD; a space becomes an underscore, and the unsigned char cast keeps
    // toupper defined for bytes above 127.
    for (char c : what) code += c == ' ' ? '_' : static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    std::string message = "Unknown " + what;
    return ApiError(404, std::move(code), message);
}

}  // namespace sandbox::corvane
