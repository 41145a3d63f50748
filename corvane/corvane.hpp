#pragma once
// The Corvane client library in one include: every name it offers its users (bot framework,
// REST client, enumerations, errors, models, snowflake time helpers) and its version.
// Including it costs the whole library's headers; prefer the single headers inside the library.
#include <string_view>

#include "corvane/bot.hpp"
#include "corvane/client.hpp"
#include "corvane/cog.hpp"
#include "corvane/enums.hpp"
#include "corvane/errors.hpp"
#include "corvane/file.hpp"
#include "corvane/gateway_enums.hpp"
#include "corvane/http.hpp"
#include "corvane/models/all.hpp"

namespace corvane {

// "0.3.1" and "corvanekit".
inline constexpr std::string_view version = LIBRARY_VERSION;
inline constexpr std::string_view title = LIBRARY_TITLE;

}  // namespace corvane
