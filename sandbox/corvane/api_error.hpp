#pragma once
// The error replies of the stand-in service: a route handler throws ApiError and the service
// turns it into the JSON body {"code", "message"[, "errors"]} with the given status.
// Plain value type; any thread.
#include <nlohmann/json.hpp>

#include <stdexcept>
#include <string>

namespace sandbox::corvane {

using Json = nlohmann::ordered_json;

class ApiError : public std::runtime_error {
public:
    ApiError(int status, std::string code, const std::string& message, Json errors = nullptr)
        : std::runtime_error(message), status_(status), code_(std::move(code)), errors_(std::move(errors)) {}

    [[nodiscard]] int status() const noexcept { return status_; }
    [[nodiscard]] const std::string& code() const noexcept { return code_; }
    [[nodiscard]] const Json& errors() const noexcept { return errors_; }
    [[nodiscard]] Json body() const;

private:
    int status_;
    std::string code_;
    Json errors_;
};

// 400 with a per-field explanation, the shape of the service's validation failures.
ApiError invalid_field(const std::string& field, const std::string& why);
ApiError not_found(const std::string& what);  // 404 UNKNOWN_<WHAT>, "Unknown <what>"

}  // namespace sandbox::corvane
