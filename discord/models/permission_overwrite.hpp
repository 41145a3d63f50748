#pragma once
// A channel's permission overwrite: the bits one role or one member gets allowed or denied
// there on top of the server-wide role permissions. A role overwrite whose id equals the
// server id stands for the everyone role. Plain value.
#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>

namespace discord {

enum class OverwriteType : int { ROLE = 0, MEMBER = 1 };

struct PermissionOverwrite {
    std::uint64_t id = 0;
    OverwriteType type = OverwriteType::ROLE;
    // Bit sets as the API writes them: decimal text, because they outgrow a JSON double.
    std::string allow = "0";
    std::string deny = "0";

    static PermissionOverwrite from_data(const nlohmann::json& data);
    friend bool operator==(const PermissionOverwrite&, const PermissionOverwrite&) = default;
};

// A permission bit set given as decimal text or, leniently, a JSON number; "0" when absent.
std::string permission_bits(const nlohmann::json& object, const char* key);

}  // namespace discord
