#pragma once
// A file attached to a message. Its URL is signed and expires, so it is read when the message
// is handled and never stored. Plain value.
#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>

namespace discord {

struct Attachment {
    std::uint64_t id = 0;
    std::string filename;
    std::string url;
    std::uint64_t size = 0;
    std::optional<std::string> content_type;

    static Attachment from_data(const nlohmann::json& data);
    friend bool operator==(const Attachment&, const Attachment&) = default;
};

}  // namespace discord
