#include "src/core/channel_privacy.hpp"

namespace gravlin {

namespace {

// Bit 10 of the permission word: seeing the channel at all.
constexpr unsigned VIEW_CHANNEL_BIT = 10;

// Permission words are decimal text that may outgrow 64 bits; a low bit only needs the value
// modulo the next power of two, which the digits give one at a time. Text that is not a
// number sets no bit.
bool has_bit(const std::string& decimal, unsigned bit) {
    const std::uint64_t modulus = std::uint64_t{1} << (bit + 1);
    std::uint64_t rest = 0;
    for (char c : decimal) {
        if (c < '0' || c > '9') return false;
        rest = (rest * 10 + static_cast<std::uint64_t>(c - '0')) % modulus;
    }
    return (rest >> bit) & 1U;
}

}  // namespace

const discord::PermissionOverwrite* everyone_overwrite(const std::vector<discord::PermissionOverwrite>& overwrites,
                                                       std::uint64_t server_id) {
    for (const auto& o : overwrites)
        if (o.type == discord::OverwriteType::ROLE && o.id == server_id) return &o;
    return nullptr;
}

bool denies_viewing(const std::string& deny) {
    return has_bit(deny, VIEW_CHANNEL_BIT);
}

bool is_private_channel(const std::vector<discord::PermissionOverwrite>& channel,
                        const std::vector<discord::PermissionOverwrite>& category, std::uint64_t server_id) {
    const discord::PermissionOverwrite* everyone = everyone_overwrite(channel, server_id);
    if (!everyone) everyone = everyone_overwrite(category, server_id);
    return everyone && denies_viewing(everyone->deny);
}

}  // namespace gravlin
