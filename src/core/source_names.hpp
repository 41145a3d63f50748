#pragma once
// The names a copy writes mentions with: the source server's roles and channels, and which
// channels, categories and emojis have copies in the target. Read once at the start of a
// history copy; each message then adds whom it mentions. Loop thread only for the read.
#include <vector>

#include "discord/models/channel.hpp"
#include "discord/models/message.hpp"
#include "discord/models/role.hpp"
#include "net/async.hpp"
#include "src/core/mention_text.hpp"
#include "src/core/state.hpp"
#include "src/discord_bot/reader.hpp"

namespace gravlin {

// Pure: the source listings (channels and categories alike) and the state's mappings. The
// server's own role, whose id is the server's, is @everyone: a mention of it reads so, defused.
[[nodiscard]] TextContext text_context_of(const std::vector<discord::Role>& roles,
                                          const std::vector<discord::Channel>& channels, const MigrationState& state,
                                          std::uint64_t server_id);

// Reads the listings through `reader` (the engine's; it outlives the call). A listing that
// fails is logged and left out: mentions then fall back to their "unknown" names rather than
// stopping the copy.
[[nodiscard]] net::awaitable<TextContext> read_text_context(DiscordReader& reader, const MigrationState& state);

// `context` with the message's mentioned users as the users it knows.
void set_mentioned_users(TextContext& context, const discord::Message& message);

}  // namespace gravlin
