#include "src/core/source_names.hpp"

#include "src/failure.hpp"
#include "src/loggers.hpp"

namespace gravlin {

namespace {

// A mapped target id, when the state holds one that is not empty.
std::optional<std::string> target_of(const std::optional<std::string>& mapped) {
    if (!mapped || mapped->empty()) return std::nullopt;
    return mapped;
}

// Fills `roles`, then `channels` (categories included) as far as the reads go; the first
// failure passes. All three are read_text_context's, alive across the call.
net::awaitable<void> read_roles_and_channels(DiscordReader& reader, std::vector<discord::Role>& roles,
                                             std::vector<discord::Channel>& channels) {
    roles = co_await reader.get_roles();
    channels = co_await reader.get_channels();
    std::vector<discord::Channel> categories;
    categories = co_await reader.get_categories();
    channels.insert(channels.end(), categories.begin(), categories.end());
}

}  // namespace

TextContext text_context_of(const std::vector<discord::Role>& roles, const std::vector<discord::Channel>& channels,
                            const MigrationState& state, std::uint64_t server_id) {
    TextContext context;
    for (const auto& role : roles) context.role_names[role.id] = role.name;
    // The listing leaves the default role out, or names it "@everyone"; either way the text is
    // the mass mention, which the rewriting defuses.
    context.role_names.insert_or_assign(server_id, "everyone");
    for (const auto& channel : channels) {
        context.channel_names[channel.id] = channel.name;
        const SourceId source(channel.id);
        auto target = target_of(channel.is_category() ? state.get_corvane_category_id(source)
                                                      : state.get_corvane_channel_id(source));
        if (target) context.channel_targets[channel.id] = std::move(*target);
    }
    state.emoji_map().for_each([&](const std::string& source, const std::string& target) {
        if (target.empty()) return;
        try {
            context.emoji_targets[std::stoull(source)] = target;
        } catch (const std::exception&) {
            // A key that is not an id (a hand edit) names no emoji a text can hold.
        }
    });
    return context;
}

net::awaitable<TextContext> read_text_context(DiscordReader& reader, const MigrationState& state) {
    std::vector<discord::Role> roles;
    std::vector<discord::Channel> channels;
    // The copy goes on without the names that could not be read.
    net::Contained<void> listed;
    listed = co_await net::contained(read_roles_and_channels(reader, roles, channels));
    if (listed.failed())
        loggers::engine().warning("Could not list the source's roles and channels for mentions: {}",
                                  failure_text(listed.failure()));
    co_return text_context_of(roles, channels, state, reader.server_id());
}

void set_mentioned_users(TextContext& context, const discord::Message& message) {
    context.user_names.clear();
    for (const auto& user : message.mentions) context.user_names[user.id] = user.display_name();
}

}  // namespace gravlin
