#pragma once
// The library's named loggers, each defined once: several files write to the same one, and a
// function of the same name in each file's anonymous namespace would clash in a unity build.
#include "net/log.hpp"

namespace corvane::loggers {

inline net::log::Logger& gateway() { return net::log::get("corvane.gateway"); }
inline net::log::Logger& http() { return net::log::get("corvane.http"); }
inline net::log::Logger& client() { return net::log::get("corvane.client"); }

}  // namespace corvane::loggers
