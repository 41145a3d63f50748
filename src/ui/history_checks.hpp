#pragma once
// What the history screens check before a copy starts, to warn the operator: whether a private
// source channel's history would become visible to every member of the target, and whether the
// Discord bot can read message content at all. Loop thread only.
#include <string>

#include <nlohmann/json.hpp>

#include "discord/models/channel.hpp"
#include "net/async.hpp"
#include "src/core/engine.hpp"
#include "src/ui/console.hpp"

namespace gravlin {

// Whether the source channel is hidden from the server's ordinary members. Its category is
// read only when the channel leaves the decision to it; one that cannot be read counts as
// open. `reader` is the engine's, alive as long as the engine.
[[nodiscard]] net::awaitable<bool> source_is_private(DiscordReader& reader, discord::Channel source);

// Whether the target channel (as the writer lists it) is hidden from the community's ordinary
// members: its overwrite for the @everyone role, which has the community's id, denies viewing.
// The permission words are Discord's, as the permission copy writes them.
[[nodiscard]] bool hidden_from_everyone(const nlohmann::ordered_json& target, const std::string& community_id);

// "1 private thread", "2 private threads".
[[nodiscard]] std::string private_threads_text(int count);

// Asks whether the copy takes the `count` private threads the scan left out, into the public
// copy of their channels; no unless the operator says yes.
[[nodiscard]] bool ask_private_threads(ui::Console& console, int count);

// A bot without the message-content intent reads every message as empty, and a copy would
// post nothing but head lines; one message with anything in it rules that out.
[[nodiscard]] inline bool content_unreadable(const MigrationEngine::HistoryStats& stats) {
    return stats.messages > 0 && stats.blank == stats.messages;
}

}  // namespace gravlin
