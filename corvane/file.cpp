/*
 * Reads an upload's content from a path, a byte string or a caller's stream and pairs it with a
 * cleaned name. to_dict drives the work: _get_bytes picks the reader from the variant held in fp,
 * then filename() settles the name. Paths are opened afresh on each read, and streams are rewound
 * and put back where they allow it, so a repeated call can give the same record.
 */
#include "corvane/file.hpp"

#include <fstream>
#include <iterator>
#include <sstream>
#include <system_error>

namespace corvane {

namespace {

constexpr std::string_view SPOILER_PREFIX = "SPOILER_";

std::string read_path(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw std::filesystem::filesystem_error("cannot open file for reading", path,
                                                std::make_error_code(std::errc::no_such_file_or_directory));
    }
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) {
        throw std::filesystem::filesystem_error("cannot read file", path, std::make_error_code(std::errc::io_error));
    }
    return bytes;
}

}  // namespace

std::string upload_filename(std::string_view name) {
    std::string out;
    out.reserve(name.size());
    for (std::size_t i = 0; i < name.size(); ++i) {
        const auto c = static_cast<unsigned char>(name[i]);
        // Zero past the end, so a trailing 0xC2 byte is kept as it is and nothing is read out of
        // bounds.
        const auto next = i + 1 < name.size() ? static_cast<unsigned char>(name[i + 1]) : 0;
        if (c < 0x20 || c == 0x7F) {
            out += '_';
        } else if (c == 0xC2 && next >= 0x80 && next <= 0x9F) {  // U+0080..U+009F in UTF-8
            // The two bytes become a single underscore: C2 85 gives one, while C2 A0 lies outside
            // the range and is kept.
            out += '_';
            ++i;
        } else {
            out += static_cast<char>(c);
        }
    }
    if (out.empty()) out = "untitled";
    return out;
}

File::File(std::filesystem::path fp, std::optional<std::string> filename, bool spoiler,
           std::optional<std::string> description)
    : fp(std::move(fp)), _filename(std::move(filename)), spoiler(spoiler), description(std::move(description)) {}

File::File(const std::string& fp, std::optional<std::string> filename, bool spoiler,
           std::optional<std::string> description)
    : File(std::filesystem::path(fp), std::move(filename), spoiler, std::move(description)) {}

File::File(const char* fp, std::optional<std::string> filename, bool spoiler, std::optional<std::string> description)
    : File(std::filesystem::path(fp), std::move(filename), spoiler, std::move(description)) {}

File::File(Bytes fp, std::optional<std::string> filename, bool spoiler, std::optional<std::string> description)
    : fp(std::move(fp)), _filename(std::move(filename)), spoiler(spoiler), description(std::move(description)) {}

File::File(std::istream& fp, std::optional<std::string> filename, bool spoiler, std::optional<std::string> description)
    : fp(&fp), _filename(std::move(filename)), spoiler(spoiler), description(std::move(description)) {}

// A non-empty explicit name wins, then the last part of the path; bytes and streams have no name
// of their own and end up as "untitled".
std::string File::filename() const {
    std::string name;
    if (_filename && !_filename->empty()) {
        name = *_filename;
    } else if (const auto* path = std::get_if<std::filesystem::path>(&fp)) {
        name = path->filename().string();
    }
    name = upload_filename(name);
    // Added after cleaning, so a nameless spoiler becomes "SPOILER_untitled"; a name that already
    // has the prefix does not get it twice.
    if (spoiler && !name.starts_with(SPOILER_PREFIX)) name.insert(0, SPOILER_PREFIX);
    return name;
}

std::string File::_get_bytes() {
    if (const auto* path = std::get_if<std::filesystem::path>(&fp)) return read_path(*path);
    if (const auto* bytes = std::get_if<Bytes>(&fp)) return bytes->data;

    std::istream& in = *std::get<std::istream*>(fp);
    // A stream that can tell and seek is read whole from its start and left where it stood,
    // so the same File can be read again (a retried upload) with the same result.
    position_.reset();
    // Leftover end-of-file or failure flags would make tellg report -1 and a seekable stream look
    // unseekable.
    in.clear();
    auto pos = in.tellg();
    if (pos != std::istream::pos_type(-1)) {
        in.seekg(0, std::ios::beg);
        if (in) {
            position_ = static_cast<std::streamoff>(pos);
        } else {
            // The rewind failed: position_ stays empty and the read starts from wherever the
            // stream stands, as for a stream that cannot tell.
            in.clear();
        }
    }
    std::ostringstream out;
    out << in.rdbuf();
    if (position_) {
        in.clear();
        in.seekg(*position_, std::ios::beg);
        // A failed return to the old position does not void the bytes already read, so only the
        // flags are reset.
        if (!in) in.clear();
    }
    return std::move(out).str();
}

AttachmentRecord File::to_dict() {
    auto data = _get_bytes();
    return AttachmentRecord{std::move(data), filename()};
}

std::string to_string(const File& file) { return "<File filename='" + file.filename() + "'>"; }

std::ostream& operator<<(std::ostream& out, const File& file) { return out << to_string(file); }

}  // namespace corvane
