#include "net/multipart.hpp"

#include <random>
#include <stdexcept>

namespace net {

namespace {

// Browsers' escaping of names in Content-Disposition: a quote, backslash, CR or LF would
// otherwise end the quoted string or the header line. Other bytes, UTF-8 included, go raw.
std::string escape_name(std::string_view name) {
    std::string out;
    out.reserve(name.size());
    for (char c : name) {
        switch (c) {
            case '"': out += "%22"; break;
            case '\\': out += "%5C"; break;
            case '\r': out += "%0D"; break;
            case '\n': out += "%0A"; break;
            default: out.push_back(c);
        }
    }
    return out;
}

std::string random_boundary() {
    static constexpr char HEX[] = "0123456789abcdef";
    std::random_device rd;
    std::string out = "gravlin-";
    for (int i = 0; i < 32; ++i) out.push_back(HEX[rd() & 15]);
    return out;
}

void check_header_value(std::string_view value) {
    if (value.find_first_of("\r\n") != std::string_view::npos)
        throw std::invalid_argument("Multipart content type must not contain CR or LF");
}

}  // namespace

Multipart::Multipart(std::string boundary) : boundary_(boundary.empty() ? random_boundary() : std::move(boundary)) {
    check_header_value(boundary_);
}

void Multipart::add_field(std::string_view name, std::string_view value, std::optional<std::string_view> content_type) {
    parts_ += "--" + boundary_ + "\r\nContent-Disposition: form-data; name=\"" + escape_name(name) + "\"\r\n";
    if (content_type) {
        check_header_value(*content_type);
        parts_ += "Content-Type: " + std::string(*content_type) + "\r\n";
    }
    parts_ += "\r\n";
    parts_ += value;
    parts_ += "\r\n";
}

void Multipart::add_file(std::string_view name, std::string_view filename, std::string_view bytes,
                         std::optional<std::string_view> content_type) {
    std::string head = "--" + boundary_ + "\r\nContent-Disposition: form-data; name=\"" + escape_name(name) +
                       "\"; filename=\"" + escape_name(filename) + "\"\r\n";
    if (content_type) {
        check_header_value(*content_type);
        head += "Content-Type: " + std::string(*content_type) + "\r\n";
    }
    head += "\r\n";
    // Exactly what this part and the closing delimiter need: growing by doubling would hold a
    // large upload's bytes in a buffer twice their size.
    parts_.reserve(parts_.size() + head.size() + bytes.size() + 2 + boundary_.size() + 6);
    parts_ += head;
    parts_ += bytes;
    parts_ += "\r\n";
}

std::string Multipart::content_type() const { return "multipart/form-data; boundary=" + boundary_; }

std::string Multipart::body() const& { return parts_ + "--" + boundary_ + "--\r\n"; }

std::string Multipart::body() && {
    parts_ += "--" + boundary_ + "--\r\n";
    return std::move(parts_);
}

}  // namespace net
