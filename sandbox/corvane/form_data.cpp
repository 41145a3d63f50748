/*
 * Splits a multipart/form-data body into its parts. The parser takes the boundary from the content
 * type, then moves from one delimiter to the next, reading the headers of each part and copying
 * out its data. The same parameter reader serves the outer content type and each part's
 * Content-Disposition, so both follow one set of quoting rules. A broken structure, such as a body
 * that stops inside a part, throws, and the parts read so far are dropped.
 */
#include "sandbox/corvane/form_data.hpp"

#include "net/headers.hpp"
#include "net/url.hpp"

namespace sandbox::corvane {

namespace {

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// Form writers (browsers among them) write a quote, backslash, CR or LF inside a quoted
// name as %22, %5C, %0D or %0A; any other percent sign stays as it is.
std::string unescape_name(const std::string& s) {
    static const std::pair<const char*, char> CODES[] = {{"%22", '"'}, {"%5C", '\\'}, {"%0D", '\r'}, {"%0A", '\n'}};
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        bool replaced = false;
        for (const auto& [code, ch] : CODES) {
            // Near the end compare sees fewer than three characters and does not match, so no
            // bounds check is needed. Case counts: "%5c" stays as it is.
            if (s.compare(i, 3, code) == 0) {
                out += ch;
                // Skips two characters of the code; the loop's own ++i takes the third.
                i += 2;
                replaced = true;
                break;
            }
        }
        if (!replaced) out += s[i];
    }
    return out;
}

// Parameters of a header value: `form-data; name="a"; filename="b"`. Quoted values may
// carry backslash escapes.
std::vector<std::pair<std::string, std::string>> header_params(std::string_view value) {
    std::vector<std::pair<std::string, std::string>> out;
    // Everything ahead of the first semicolon, such as "form-data", is the main value and is
    // skipped. From here on `i` is at a semicolon or npos whenever the loop condition is tested.
    std::size_t i = value.find(';');
    while (i != std::string_view::npos && i < value.size()) {
        ++i;
        while (i < value.size() && (value[i] == ' ' || value[i] == '\t')) ++i;
        const auto eq = value.find('=', i);
        if (eq == std::string_view::npos) break;
        std::string key(trim(value.substr(i, eq - i)));
        // Lower-cased because param() compares keys exactly, while header writers may send "Name"
        // or "Boundary".
        for (auto& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        std::string v;
        i = eq + 1;
        if (i < value.size() && value[i] == '"') {
            ++i;
            while (i < value.size() && value[i] != '"') {
                // Drops the backslash and takes the next character literally, so an escaped quote
                // does not end the value: "a\"b" is read as a"b.
                if (value[i] == '\\' && i + 1 < value.size()) ++i;
                v += value[i++];
            }
            v = unescape_name(v);
            if (i >= value.size()) throw std::invalid_argument("unterminated quoted parameter");
            ++i;
            // Whatever stands between the closing quote and the next semicolon is ignored.
            i = value.find(';', i);
        } else {
            const auto semi = value.find(';', i);
            v = std::string(trim(value.substr(i, semi == std::string_view::npos ? std::string_view::npos : semi - i)));
            i = semi;
        }
        out.emplace_back(std::move(key), std::move(v));
    }
    return out;
}

std::optional<std::string> param(const std::vector<std::pair<std::string, std::string>>& params,
                                 std::string_view key) {
    for (const auto& [k, v] : params)
        if (k == key) return v;
    return std::nullopt;
}

}  // namespace

std::vector<FormPart> parse_form_data(std::string_view content_type, std::string_view body) {
    auto type = trim(content_type.substr(0, content_type.find(';')));
    if (!net::iequals(type, "multipart/form-data")) throw std::invalid_argument("not a multipart/form-data body");
    const auto boundary = param(header_params(content_type), "boundary");
    if (!boundary || boundary->empty()) throw std::invalid_argument("multipart body without boundary");

    const std::string delimiter = "--" + *boundary;
    std::vector<FormPart> parts;
    // The first delimiter is searched without a leading CRLF because it may open the body; text
    // ahead of it is skipped.
    auto pos = body.find(delimiter);
    if (pos == std::string_view::npos) throw std::invalid_argument("multipart body without delimiter");
    pos += delimiter.size();
    while (true) {
        // `pos` is just past a delimiter and so at most body.size(), which keeps substr from
        // throwing. A body that ends right there gives an empty view and is refused by the next
        // check.
        if (body.substr(pos, 2) == "--") return parts;
        if (body.substr(pos, 2) != "\r\n") throw std::invalid_argument("malformed multipart delimiter");
        pos += 2;
        const auto head_end = body.find("\r\n\r\n", pos);
        if (head_end == std::string_view::npos) throw std::invalid_argument("multipart part without headers end");
        FormPart part;
        bool named = false;
        auto head = body.substr(pos, head_end - pos);
        while (!head.empty()) {
            // The last header line has no CRLF of its own, as `head` stops ahead of the blank
            // line; npos then takes the rest.
            const auto eol = head.find("\r\n");
            const auto line = head.substr(0, eol);
            head = eol == std::string_view::npos ? std::string_view{} : head.substr(eol + 2);
            const auto colon = line.find(':');
            if (colon == std::string_view::npos) continue;
            const auto name = trim(line.substr(0, colon));
            const auto value = trim(line.substr(colon + 1));
            if (net::iequals(name, "Content-Disposition")) {
                const auto params = header_params(value);
                if (auto n = param(params, "name")) {
                    part.name = *n;
                    named = true;
                }
                // The extended form wins over a plain filename whichever comes first; 7 is the
                // length of "utf-8''".
                if (auto f = param(params, "filename*"); f && f->starts_with("utf-8''")) {
                    part.filename = net::percent_decode(std::string_view(*f).substr(7));
                } else if (auto f2 = param(params, "filename")) {
                    part.filename = *f2;
                }
            } else if (net::iequals(name, "Content-Type")) {
                part.content_type = std::string(value);
            }
        }
        if (!named) throw std::invalid_argument("multipart part without a name");
        const auto data_start = head_end + 4;
        // The CRLF ahead of a delimiter belongs to the delimiter, not to the data: "abc\r\n--X"
        // yields "abc", while line breaks inside the data are kept.
        const auto next = body.find("\r\n" + delimiter, data_start);
        if (next == std::string_view::npos) throw std::invalid_argument("unterminated multipart body");
        part.data = std::string(body.substr(data_start, next - data_start));
        parts.push_back(std::move(part));
        // Lands just past the delimiter, where the top of the loop expects to be: "--" there ends
        // the form, CRLF starts another part.
        pos = next + 2 + delimiter.size();
    }
}

}  // namespace sandbox::corvane
