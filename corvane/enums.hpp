#pragma once
// Channel type codes of the service, shared by the community models and the migration writer.
// Plain constants, usable from any thread. Gateway-side enumerations live in gateway_enums.hpp.
#include <cstdint>

namespace corvane {

// Kept as a plain enum over int: Channel::type stores whatever code the service sent, including
// codes newer than this list, and compares against these values.
enum ChannelType : int {
    GUILD_TEXT = 0,
    DM = 1,
    GUILD_VOICE = 2,
    GROUP_DM = 3,
    GUILD_CATEGORY = 4,
    GUILD_ANNOUNCEMENT = 5,
};

}  // namespace corvane
