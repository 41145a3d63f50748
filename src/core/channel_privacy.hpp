#pragma once
// Whether a source channel is hidden from the server's ordinary members: a pure decision over
// permission overwrites, with no I/O. A channel's own everyone overwrite decides; a channel
// without one follows its category's, as Discord itself resolves it.
#include <cstdint>
#include <string>
#include <vector>

#include "discord/models/permission_overwrite.hpp"

namespace gravlin {

// The everyone overwrite among `overwrites` (the role overwrite whose id is the server id), or
// null. Points into `overwrites`.
[[nodiscard]] const discord::PermissionOverwrite* everyone_overwrite(
    const std::vector<discord::PermissionOverwrite>& overwrites, std::uint64_t server_id);

// True when the permission word `deny` (decimal text, possibly beyond 64 bits) denies viewing
// the channel; text that is not a number denies nothing.
[[nodiscard]] bool denies_viewing(const std::string& deny);

// True when the channel's everyone overwrite denies viewing it or, when the channel has no
// everyone overwrite of its own, its category's does. `category` is empty for a channel
// outside any category.
[[nodiscard]] bool is_private_channel(const std::vector<discord::PermissionOverwrite>& channel,
                                      const std::vector<discord::PermissionOverwrite>& category,
                                      std::uint64_t server_id);

}  // namespace gravlin
