#pragma once
// The stand-ins' named loggers, each defined once: a function of the same name in each file's
// anonymous namespace would clash in a unity build.
#include "net/log.hpp"

namespace sandbox::loggers {

inline const net::log::Logger& http() { return net::log::get("sandbox.http"); }
inline const net::log::Logger& corvane() { return net::log::get("sandbox.corvane"); }
inline const net::log::Logger& corvane_gateway() { return net::log::get("sandbox.corvane.gateway"); }

}  // namespace sandbox::loggers
