#pragma once
// File: one upload for send_message, from a path, raw bytes or a caller's open stream, and the
// attachment record it turns into. Nothing is read before to_dict(); no file handle is ever
// kept, and a stream stays its caller's (it must outlive the File). Loop thread only.
#include <cstddef>
#include <filesystem>
#include <istream>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <variant>

namespace corvane {

// Largest file the service takes in one upload, in bytes; a larger one is refused with 413.
inline constexpr std::size_t MAX_UPLOAD_SIZE = 25u << 20;

// The unit of upload: the bytes and the name under which the service stores them.
struct AttachmentRecord {
    std::string data;
    std::string filename;
    friend bool operator==(const AttachmentRecord&, const AttachmentRecord&) = default;
};

// The name an upload goes out under: control characters (C0, DEL and C1) become '_', so that
// a name from elsewhere cannot carry a line break or a terminal escape into the service's
// records; an empty name becomes "untitled". Everything else is kept.
std::string upload_filename(std::string_view name);

// Raw content, told apart from a path text (a plain text is always a path).
class Bytes {
public:
    explicit Bytes(std::string data) : data(std::move(data)) {}
    std::string data;
};

class File {
public:
    File(std::filesystem::path fp, std::optional<std::string> filename = std::nullopt,
         bool spoiler = false, std::optional<std::string> description = std::nullopt);
    File(const std::string& fp, std::optional<std::string> filename = std::nullopt,
         bool spoiler = false, std::optional<std::string> description = std::nullopt);
    File(const char* fp, std::optional<std::string> filename = std::nullopt,
         bool spoiler = false, std::optional<std::string> description = std::nullopt);
    File(Bytes fp, std::optional<std::string> filename = std::nullopt, bool spoiler = false,
         std::optional<std::string> description = std::nullopt);
    // The stream is not owned and must outlive every read of this File.
    File(std::istream& fp, std::optional<std::string> filename = std::nullopt,
         bool spoiler = false, std::optional<std::string> description = std::nullopt);

    // The upload name, worked out on every access.
    [[nodiscard]] std::string filename() const;
    // The whole content. A missing or unreadable path throws std::filesystem::filesystem_error.
    [[nodiscard]] std::string _get_bytes();
    [[nodiscard]] AttachmentRecord to_dict();
    // Holds nothing to release; a caller's stream stays open.
    void close() noexcept {}

    using Source = std::variant<std::filesystem::path, Bytes, std::istream*>;
    Source fp;
    std::optional<std::string> _filename;
    bool spoiler = false;
    std::optional<std::string> description;

private:
    std::optional<std::streamoff> position_;
};

std::string to_string(const File& file);
std::ostream& operator<<(std::ostream& out, const File& file);

}  // namespace corvane
