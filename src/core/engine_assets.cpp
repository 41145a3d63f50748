// The engine's roles, emojis, stickers and server metadata: reconciliation of their mappings
// with what the target already holds, their copies, and the name, icon and banner sync.
#include <algorithm>
#include <stdexcept>

#include "net/log.hpp"
#include "src/core/engine.hpp"
#include "src/core/permission_names.hpp"
#include "src/core/reconcile.hpp"
#include "src/failure.hpp"
#include "src/loggers.hpp"

namespace gravlin {

namespace {

using Json = nlohmann::ordered_json;


bool contains(const std::vector<std::string>& words, const char* word) {
    return std::find(words.begin(), words.end(), word) != words.end();
}

// A refused update does not end the sync, and its step still says DONE (the update was
// asked for): the operator reads the refusal above the progress and in the report.
void note_metadata_update(MigrationEngine& engine, const Written<>& updated, const char* item) {
    engine.print_outcome(updated, "Failed to update community metadata: ");
    if (updated)
        ++engine.last_report.updated;
    else
        engine.last_report.fail(item, updated.reason());
}

// The source's icon or banner sent to the target: "SKIP" (nothing sent) when the source has
// none, else "DONE". A failed download passes. `engine` is the caller's, alive across the call.
net::awaitable<std::string> sync_image(MigrationEngine& engine, bool banner) {
    std::string bytes;
    std::optional<discord::Asset> asset;
    if (const auto& guild = engine.discord_reader.guild()) asset = banner ? guild->banner : guild->icon;
    if (asset) bytes = co_await engine.discord_reader.download_asset(*asset);
    if (bytes.empty()) {
        ++engine.last_report.skipped;
        co_return "SKIP";
    }
    Written<> updated;
    if (banner)
        updated = co_await engine.corvane_writer.update_guild_metadata(std::nullopt, std::nullopt, std::move(bytes));
    else
        updated = co_await engine.corvane_writer.update_guild_metadata(std::nullopt, std::move(bytes));
    note_metadata_update(engine, updated, banner ? "server banner" : "server icon");
    co_return "DONE";
}

// One emoji or sticker a copy is to make.
struct AssetItem {
    std::string kind;  // "Emoji" or "Sticker"
    std::optional<discord::Emoji> emoji;
    std::optional<discord::Sticker> sticker;
    std::string name;
};

std::string lower_kind(const AssetItem& item) { return item.kind == "Emoji" ? "emoji" : "sticker"; }

// Downloads the item and makes it in the target, then maps it; a refusal of the target goes to
// the report (the writer has logged it). A failed download passes. `engine` and `item` are
// the caller's, alive across the call.
net::awaitable<void> copy_asset(MigrationEngine& engine, const AssetItem& item) {
    std::string image;
    Written<std::string> created;
    if (item.emoji) {
        image = co_await engine.discord_reader.download_emoji(*item.emoji);
        created = co_await engine.corvane_writer.create_emoji(item.name, std::move(image));
    } else {
        image = co_await engine.discord_reader.download_sticker(*item.sticker);
        created = co_await engine.corvane_writer.create_sticker(item.name, std::move(image));
    }
    if (!created) {
        engine.last_report.fail(lower_kind(item) + " " + item.name, created.reason());
        co_return;
    }
    if (item.emoji)
        engine.state.set_emoji_mapping(SourceId(item.emoji->id), TargetId(std::move(created).value()));
    else
        engine.state.set_sticker_mapping(SourceId(item.sticker->id), TargetId(std::move(created).value()));
    ++engine.last_report.created;
}

}  // namespace

net::awaitable<void> MigrationEngine::sync_server_metadata(MetadataProgress progress_callback,
                                                           std::vector<std::string> components) {
    last_report = {};
    std::optional<DiscordReader::ServerMetadata> metadata;
    metadata = co_await discord_reader.get_server_metadata();

    if (contains(components, "name")) {
        std::string status = "DONE";
        if (metadata) {
            Written<> updated;
            updated = co_await corvane_writer.update_guild_metadata(metadata->name);
            note_metadata_update(*this, updated, "server name");
        } else {
            // Without the source server there is no name to send, and an empty update is no sync.
            status = "ERROR";
            last_report.fail("server name", "The source server was not fetched");
        }
        co_await progress_callback("Server Name", status);
    }

    // Icon and banner alike: nothing to fetch gives SKIP and no request at all.
    for (int pass = 0; pass < 2; ++pass) {
        const bool banner = pass == 1;
        if (!contains(components, banner ? "banner" : "icon")) continue;
        net::Contained<std::string> synced;
        synced = co_await net::contained(sync_image(*this, banner));
        std::string status;
        if (synced.failed()) {
            const std::string text = failure_text(synced.failure());
            loggers::engine().error("Failed to sync the server {}: {}", banner ? "banner" : "icon", text);
            last_report.fail(banner ? "server banner" : "server icon", text);
            status = "ERROR";
        } else {
            status = std::move(synced).value();
        }
        co_await progress_callback(banner ? "Server Banner" : "Server Icon", status);
    }
}

net::awaitable<void> MigrationEngine::sync_roles_state() {
    std::vector<discord::Role> roles;
    roles = co_await discord_reader.get_roles();
    Json target;
    target = co_await corvane_writer.get_roles();
    reconcile(state, roles, TargetIndex(target), &MigrationState::get_corvane_role_id,
              &MigrationState::set_role_mapping, &MigrationState::remove_role_mapping);
}

net::awaitable<void> MigrationEngine::sync_assets_state() {
    std::vector<discord::Emoji> emojis;
    emojis = co_await discord_reader.get_emojis();
    std::vector<discord::Sticker> stickers;
    stickers = co_await discord_reader.get_stickers();
    Json target_emojis;
    target_emojis = co_await corvane_writer.get_emojis();
    Json target_stickers;
    target_stickers = co_await corvane_writer.get_stickers();

    const auto emoji_count =
        reconcile(state, emojis, TargetIndex(target_emojis), &MigrationState::get_corvane_emoji_id,
                  &MigrationState::set_emoji_mapping, &MigrationState::remove_emoji_mapping);
    const auto sticker_count =
        reconcile(state, stickers, TargetIndex(target_stickers), &MigrationState::get_corvane_sticker_id,
                  &MigrationState::set_sticker_mapping, &MigrationState::remove_sticker_mapping);
    const int updates = emoji_count.added + sticker_count.added;
    const int removals = emoji_count.removed + sticker_count.removed;
    if (updates > 0 || removals > 0)
        loggers::engine().info("Asset sync: {} mapped, {} stale mappings removed", updates, removals);
}

net::awaitable<void> MigrationEngine::migrate_roles(ItemProgress progress_callback, bool force) {
    last_report = {};
    std::vector<discord::Role> all;
    all = co_await discord_reader.get_roles();
    std::vector<discord::Role> roles;
    for (auto& role : all)
        if (force || !state.get_corvane_role_id(SourceId(role.id))) roles.push_back(std::move(role));

    const int total = static_cast<int>(roles.size());
    last_report.skipped = static_cast<int>(all.size()) - total;
    if (total == 0) co_return;
    int position = 0;
    for (const auto& role : roles) {
        if (!is_running) co_return;
        ++position;
        // Both services share the permission bit layout: the bits pass unchanged.
        Written<CreatedRole> created;
        created = co_await corvane_writer.create_role(role.name, role.color, role.hoist, role.mentionable,
                                                      role.permissions);
        print_outcome(created, "Failed to copy role " + role.name + ": ");
        if (created) {
            CreatedRole made = std::move(created).value();
            state.set_role_mapping(SourceId(role.id), TargetId(std::move(made.id)));
            ++last_report.created;
            if (made.permissions_left_out)
                last_report.note_partial("role " + role.name,
                                         std::string("created without: ") += permission_names(made.permissions_left_out));
        } else {
            last_report.fail("role " + role.name, created.reason());
        }
        if (progress_callback) co_await progress_callback(role.name, position, total);
        co_await net::sleep(item_delay());
    }
}

net::awaitable<void> MigrationEngine::migrate_emojis(KindProgress progress_callback, std::vector<std::string> kinds,
                                                     bool force) {
    last_report = {};
    std::vector<AssetItem> items;
    if (contains(kinds, "Emoji")) {
        std::vector<discord::Emoji> emojis;
        emojis = co_await discord_reader.get_emojis();
        for (auto& emoji : emojis) {
            if (force || !state.get_corvane_emoji_id(SourceId(emoji.id)))
                items.push_back({"Emoji", emoji, std::nullopt, emoji.name});
            else
                ++last_report.skipped;
        }
    }
    if (contains(kinds, "Sticker")) {
        std::vector<discord::Sticker> stickers;
        stickers = co_await discord_reader.get_stickers();
        for (auto& sticker : stickers) {
            if (force || !state.get_corvane_sticker_id(SourceId(sticker.id)))
                items.push_back({"Sticker", std::nullopt, sticker, sticker.name});
            else
                ++last_report.skipped;
        }
    }

    const int total = static_cast<int>(items.size());
    if (total == 0) co_return;
    int position = 0;
    for (auto& item : items) {
        if (!is_running) co_return;
        ++position;
        net::Contained<void> copied;
        copied = co_await net::contained(copy_asset(*this, item));
        if (copied.failed()) {
            const std::string text = failure_text(copied.failure());
            loggers::engine().error("Error downloading/uploading {} {}: {}", lower_kind(item), item.name, text);
            last_report.fail(lower_kind(item) + " " + item.name, text);
        }
        if (progress_callback) co_await progress_callback(item.name, item.kind, position, total);
        co_await net::sleep(item_delay());
    }
}

}  // namespace gravlin
