#pragma once
// The tool's named loggers, each defined once: several files write to the same one, and a
// function of the same name in each file's anonymous namespace would clash in a unity build.
#include "net/log.hpp"

namespace gravlin::loggers {

inline const net::log::Logger& engine() { return net::log::get("src.core.engine"); }
inline const net::log::Logger& writer() { return net::log::get("src.corvane_bot.writer"); }

}  // namespace gravlin::loggers
