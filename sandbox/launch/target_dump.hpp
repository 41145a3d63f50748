#pragma once
// What a migration left in the target community, read from the Corvane stand-in: the
// community's name and images, its channels (with parents, overwrites and messages), roles,
// emojis and stickers, as one JSON document, and a short count per kind for the screen.
#include <string>

#include "sandbox/corvane/service.hpp"

namespace sandbox::launch {

// {"community": {"id", "name", "icon", "banner"}, "channels": [...], "roles": [...],
//  "emojis": [...], "stickers": [...]}; each message carries the name it was posted under,
// whether a webhook posted it, and its embeds when it has any.
[[nodiscard]] corvane::Json dump_target(corvane::Service& service, const std::string& community_id);
// "Target community NAME: N categories, N channels, ..." over a few lines.
[[nodiscard]] std::string summarize(const corvane::Json& dump);

}  // namespace sandbox::launch
