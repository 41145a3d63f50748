#pragma once
// multipart/form-data writer (RFC 7578). The whole body is built once into one buffer, so a
// request retried several times sends exactly the same bytes every time.
// Field and file names are escaped so that a quote, backslash, CR or LF cannot break out of
// the part header; non-ASCII names go out as UTF-8.
#include <optional>
#include <string>
#include <string_view>

namespace net {

class Multipart {
public:
    // A random boundary unless one is given (tests pass a fixed one).
    explicit Multipart(std::string boundary = {});

    void add_field(std::string_view name, std::string_view value,
                   std::optional<std::string_view> content_type = std::nullopt);
    void add_file(std::string_view name, std::string_view filename, std::string_view bytes,
                  std::optional<std::string_view> content_type = std::nullopt);

    // "multipart/form-data; boundary=..."
    [[nodiscard]] std::string content_type() const;
    // The finished body, closing delimiter included. From a form that is done with, the body
    // takes over its buffer instead of copying it: an upload is held once, not twice.
    [[nodiscard]] std::string body() const&;
    [[nodiscard]] std::string body() &&;
    [[nodiscard]] const std::string& boundary() const noexcept { return boundary_; }

private:
    std::string boundary_;
    std::string parts_;
};

}  // namespace net
