#pragma once
// The library's named loggers, each defined once: a function of the same name in each file's
// anonymous namespace would clash in a unity build.
#include "net/log.hpp"

namespace discord::loggers {

inline const net::log::Logger& http() { return net::log::get("discord.http"); }
inline const net::log::Logger& client() { return net::log::get("discord.client"); }

}  // namespace discord::loggers
