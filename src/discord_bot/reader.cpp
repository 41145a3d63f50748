/*
 * Reads one Discord server through a shared client. start() logs in and fills client_ and guild_,
 * on which the rest depends: listings return nothing while guild_ is empty, whereas single lookups
 * and downloads throw while client_ is null. Coroutines that await the client first copy client_
 * into a local, so a start() that swaps the member during a suspension cannot destroy the client
 * they are using. validate() stays apart from this state and works on a client of its own.
 */
#include "src/discord_bot/reader.hpp"

#include <algorithm>
#include <charconv>
#include <exception>
#include <stdexcept>
#include <utility>

#include "discord/errors.hpp"
#include "net/log.hpp"

namespace gravlin {

namespace {

std::shared_ptr<discord::Client> default_client(discord::Intents intents) {
    return std::make_shared<discord::Client>(intents, discord::Endpoints::from_env());
}

// Closes the temporary client of a validation on every way out, cancellation included.
struct CloseOnExit {
    // A reference, not an owner: the guard must be declared after the shared_ptr that holds the
    // client, so that it is destroyed first.
    discord::Client& client;
    ~CloseOnExit() {
        if (!client.is_closed()) client.close();
    }
};

}  // namespace

// from_chars skips no whitespace and takes no sign for an unsigned type, so " 12", "+12" and "-12"
// are refused. It stops at the first non-digit without an error, which is why the end pointer is
// compared too: "12a" parses as 12 but ends one character early. A number beyond 64 bits sets ec
// and is refused as well.
std::uint64_t parse_server_id(const std::string& text) {
    std::uint64_t id = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), id);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size()) {
        throw std::invalid_argument("Invalid Discord server id '" + text + "': it must be a decimal integer");
    }
    return id;
}

DiscordReader::DiscordReader(std::string token, const std::string& server_id, ClientFactory factory)
    : token_(std::move(token)), server_id_(parse_server_id(server_id)), factory_(std::move(factory)) {
    // Calling an empty std::function throws, so start() and validate() rely on this default and
    // call factory_ unchecked.
    if (!factory_) factory_ = default_client;
    // Must use the member: the parameter has already been moved from.
    net::log::add_secret(token_);
}

discord::Intents DiscordReader::intents() {
    using discord::Intents;
    return Intents::default_intents().with(Intents::GUILD_MEMBERS | Intents::MESSAGE_CONTENT | Intents::GUILDS);
}

// Tests only for null. close() keeps the pointer, so a closed client still passes here.
discord::Client& DiscordReader::started_client() const {
    if (!client_) throw discord::DiscordException("The Discord reader is not started");
    return *client_;
}

net::awaitable<void> DiscordReader::start() {
    // An open client is reused and logs in again; a closed one is replaced rather than revived.
    if (!client_ || client_->is_closed()) client_ = factory_(intents());
    auto client = client_;  // the frame keeps this client even if a concurrent start replaces it
    co_await client->login(token_);
    // Assigned only once both requests have succeeded. After a failed first start client_ is set
    // but guild_ is not, so listings stay empty while get_channel() already sends its request.
    guild_ = co_await client->fetch_guild(server_id_);
}

// The result is filled in step by step, so what was reached before a failure survives it: a
// refused login leaves both flags false, while a failed server lookup leaves token true, with the
// bot's name if known, and server false.
net::awaitable<DiscordReader::Validation> DiscordReader::validate() {
    Validation result;
    auto client = factory_(intents());
    CloseOnExit closer{*client};
    try {
        co_await client->login(token_);
        result.token = true;
        if (client->user()) result.bot_name = client->user()->name;
        discord::Guild guild;
        guild = co_await client->fetch_guild(server_id_);
        result.server = true;
        result.server_name = guild.name;
    } catch (const std::exception& e) {
        // Cancellation arrives as an exception too; swallowing it here would let a cancelled task
        // carry on as if validation had merely failed.
        if (net::is_cancellation(e)) throw;
        net::log::get("discord.reader").debug("Discord validation stopped: {}", e.what());
    }
    co_return result;
}

// Sends no request: it answers from the guild saved by the last successful start(), so later
// changes to the name or images do not show until the next one.
net::awaitable<std::optional<DiscordReader::ServerMetadata>> DiscordReader::get_server_metadata() {
    if (!guild_) co_return std::nullopt;
    ServerMetadata m{guild_->name, std::to_string(guild_->id), std::nullopt, std::nullopt};
    if (guild_->icon) m.icon_url = guild_->icon->url;
    if (guild_->banner) m.banner_url = guild_->banner->url;
    co_return m;
}

net::awaitable<std::string> DiscordReader::download_asset(discord::Asset asset) {
    auto client = client_;
    if (!client) throw discord::DiscordException("The Discord reader is not started");
    co_return co_await client->read(asset.url);
}

net::awaitable<std::vector<discord::Channel>> DiscordReader::get_categories() {
    std::vector<discord::Channel> out;
    if (!guild_) co_return out;
    auto client = client_;
    std::vector<discord::Channel> all;
    all = co_await client->fetch_channels(guild_->id);
    for (auto& c : all) {
        // Moving out of the listing is fine because `all` is dropped right after the loop.
        if (c.is_category()) out.push_back(std::move(c));
    }
    co_return out;
}

net::awaitable<std::vector<discord::Channel>> DiscordReader::get_channels(std::optional<std::uint64_t> category_id) {
    std::vector<discord::Channel> out;
    if (!guild_) co_return out;
    auto client = client_;
    std::vector<discord::Channel> all;
    all = co_await client->fetch_channels(guild_->id);
    // Zero counts as no filter, so both an absent category and 0 return the channels of the whole
    // server.
    bool filter = category_id && *category_id != 0;
    for (auto& c : all) {
        if (c.is_category()) continue;
        if (filter && c.category_id() != category_id) continue;
        out.push_back(std::move(c));
    }
    co_return out;
}

net::awaitable<std::vector<discord::Role>> DiscordReader::get_roles() {
    std::vector<discord::Role> out;
    if (!guild_) co_return out;
    auto client = client_;
    std::vector<discord::Role> all;
    all = co_await client->fetch_roles(guild_->id);
    for (auto& r : all) {
        if (!r.is_default) out.push_back(std::move(r));
    }
    co_return out;
}

net::awaitable<std::vector<discord::Emoji>> DiscordReader::get_emojis() {
    if (!guild_) co_return std::vector<discord::Emoji>{};
    auto client = client_;
    co_return co_await client->fetch_emojis(guild_->id);
}

net::awaitable<std::vector<discord::Sticker>> DiscordReader::get_stickers() {
    if (!guild_) co_return std::vector<discord::Sticker>{};
    auto client = client_;
    co_return co_await client->fetch_stickers(guild_->id);
}

net::awaitable<discord::Channel> DiscordReader::get_channel(std::uint64_t channel_id) {
    // Called only for its exception; the local copy below is what keeps the client alive across
    // the await.
    started_client();
    auto client = client_;
    co_return co_await client->fetch_channel(channel_id);
}

net::awaitable<std::optional<discord::Message>> DiscordReader::get_message(std::uint64_t channel_id,
                                                                           std::uint64_t message_id) {
    discord::Channel channel;
    // Also the started check: it throws while client_ is null, so client_ can be used below
    // without another test.
    channel = co_await get_channel(channel_id);
    if (!channel.is_messageable()) co_return std::nullopt;
    auto client = client_;
    co_return co_await client->fetch_message(channel_id, message_id);
}

net::awaitable<DiscordReader::ChannelThreads> DiscordReader::get_threads(discord::Channel channel) {
    ChannelThreads out;
    if (!guild_ || channel.is_thread()) co_return out;
    auto client = client_;
    std::vector<discord::Channel> active;
    // Discord lists active threads for the whole server, not per channel, hence the filter on the
    // parent.
    active = co_await client->fetch_active_threads(guild_->id);
    for (auto& t : active)
        if (t.parent_id == channel.id) out.threads.push_back(std::move(t));
    std::vector<discord::Channel> archived;
    archived = co_await client->fetch_all_archived_threads(channel.id, discord::ThreadArchive::PUBLIC);
    for (auto& t : archived) out.threads.push_back(std::move(t));
    // Only text channels hold private threads.
    if (channel.type == discord::ChannelType::GUILD_TEXT) {
        std::vector<discord::Channel> hidden;
        std::exception_ptr refusal;
        try {
            hidden = co_await client->fetch_all_archived_threads(channel.id, discord::ThreadArchive::PRIVATE);
        } catch (const discord::Forbidden&) {
            // Only Forbidden is absorbed. `hidden` then stays empty, so the threads gathered so
            // far are still returned.
            refusal = std::current_exception();
        }
        if (refusal) {
            out.private_refused = true;
            net::log::get("discord.reader")
                .info("The archived private threads of #{} cannot be listed: the bot lacks the right", channel.name);
        }
        for (auto& t : hidden) out.threads.push_back(std::move(t));
    }
    // A thread can be listed twice when it was archived or unarchived between two listings.
    std::sort(out.threads.begin(), out.threads.end(),
              [](const discord::Channel& a, const discord::Channel& b) { return a.id < b.id; });
    // unique drops only neighbouring duplicates, so the sort by id has to come first: 5, 9, 9, 3
    // becomes 3, 5, 9, 9 and then 3, 5, 9. Discord ids grow with creation time, which makes this
    // order oldest first.
    out.threads.erase(std::unique(out.threads.begin(), out.threads.end(),
                                  [](const discord::Channel& a, const discord::Channel& b) { return a.id == b.id; }),
                      out.threads.end());
    co_return out;
}

net::awaitable<std::optional<discord::Message>> DiscordReader::get_first_message(std::uint64_t channel_id) {
    discord::Channel channel;
    channel = co_await get_channel(channel_id);
    if (channel.is_forum()) {
        ChannelThreads posts;
        posts = co_await get_threads(channel);
        for (const auto& post : posts.threads) {
            std::optional<discord::Message> first;
            // A post is itself a thread, so the recursion goes one level deep. A post without
            // messages is passed over and the next oldest is tried.
            first = co_await get_first_message(post.id);
            if (first) co_return first;
        }
        co_return std::nullopt;
    }
    if (!channel.is_text() && !channel.is_thread()) co_return std::nullopt;
    auto client = client_;
    std::vector<discord::Message> page;
    // After id 0 with a limit of 1 asks for the single oldest message.
    page = co_await client->fetch_messages_after(channel_id, 0, 1);
    if (page.empty()) co_return std::nullopt;
    co_return std::move(page.front());
}

net::awaitable<discord::MessageStream> DiscordReader::fetch_message_history(std::uint64_t channel_id,
                                                                          std::optional<std::size_t> limit,
                                                                          std::optional<std::uint64_t> after) {
    discord::Channel channel;
    channel = co_await get_channel(channel_id);
    if (!channel.is_text() && !channel.is_thread()) co_return discord::MessageStream{};
    auto client = client_;
    auto stream = client->history(channel_id, after.value_or(0), limit);
    // The stream outlives this coroutine, and the reader may replace its client meanwhile, so the
    // stream holds its own reference.
    stream.keep_alive(client);
    co_return stream;
}

net::awaitable<std::string> DiscordReader::download_emoji(discord::Emoji emoji) {
    auto client = client_;
    if (!client) throw discord::DiscordException("The Discord reader is not started");
    co_return co_await client->read(emoji.url);
}

net::awaitable<std::string> DiscordReader::download_sticker(discord::Sticker sticker) {
    auto client = client_;
    if (!client) throw discord::DiscordException("The Discord reader is not started");
    co_return co_await client->read_sticker(std::move(sticker));
}

net::awaitable<std::string> DiscordReader::download_attachment(discord::Attachment attachment, std::size_t limit) {
    auto client = client_;
    if (!client) throw discord::DiscordException("The Discord reader is not started");
    co_return co_await client->read(attachment.url, limit);
}

net::awaitable<void> DiscordReader::close() {
    // Does nothing before the first start() or on a repeated call. guild_ is kept, so listings
    // called afterwards still go to the closed client instead of returning empty.
    if (client_ && !client_->is_closed()) client_->close();
    co_return;
}

}  // namespace gravlin
