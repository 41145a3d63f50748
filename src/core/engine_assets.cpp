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

}  // namespace

net::awaitable<void> MigrationEngine::sync_server_metadata(MetadataProgress progress_callback,
                                                           std::vector<std::string> components) {
    last_report = {};
    // The writer prints a refused update and returns normally; its reason tells whether it took.
    auto note_metadata_update = [this](const char* item) {
        if (corvane_writer.last_failure().empty())
            ++last_report.updated;
        else
            last_report.fail(item, corvane_writer.last_failure());
    };
    std::optional<DiscordReader::ServerMetadata> metadata;
    metadata = co_await discord_reader.get_server_metadata();

    if (contains(components, "name")) {
        std::string status = "DONE";
        std::exception_ptr failure;
        try {
            // Without the source server there is no name to send, and an empty update is no sync.
            if (!metadata) throw std::runtime_error("The source server was not fetched");
            co_await corvane_writer.update_guild_metadata(metadata->name);
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) {
            if (net::is_cancellation(failure)) std::rethrow_exception(failure);
            status = "ERROR";
            last_report.fail("server name", failure_text(failure));
        } else {
            note_metadata_update("server name");
        }
        co_await progress_callback("Server Name", status);
    }

    // Icon and banner alike: nothing to fetch gives SKIP and no request at all.
    for (int pass = 0; pass < 2; ++pass) {
        const bool banner = pass == 1;
        if (!contains(components, banner ? "banner" : "icon")) continue;
        std::string status;
        std::exception_ptr failure;
        try {
            std::string bytes;
            std::optional<discord::Asset> asset;
            if (const auto& guild = discord_reader.guild()) asset = banner ? guild->banner : guild->icon;
            if (asset) bytes = co_await discord_reader.download_asset(*asset);
            if (bytes.empty()) {
                status = "SKIP";
                ++last_report.skipped;
            } else {
                if (banner)
                    co_await corvane_writer.update_guild_metadata(std::nullopt, std::nullopt, std::move(bytes));
                else
                    co_await corvane_writer.update_guild_metadata(std::nullopt, std::move(bytes));
                status = "DONE";
                note_metadata_update(banner ? "server banner" : "server icon");
            }
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) {
            if (net::is_cancellation(failure)) std::rethrow_exception(failure);
            const std::string text = failure_text(failure);
            loggers::engine().error("Failed to sync the server {}: {}", banner ? "banner" : "icon", text);
            last_report.fail(banner ? "server banner" : "server icon", text);
            status = "ERROR";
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
        std::string id;
        id = co_await corvane_writer.create_role(role.name, role.color, role.hoist, role.mentionable, role.permissions);
        if (!id.empty()) {
            state.set_role_mapping(SourceId(role.id), TargetId(std::move(id)));
            ++last_report.created;
            if (const auto left_out = corvane_writer.last_permissions_left_out())
                last_report.note_partial("role " + role.name,
                                         std::string("created without: ") += permission_names(left_out));
        } else {
            last_report.fail("role " + role.name, corvane_writer.last_failure());
        }
        if (progress_callback) co_await progress_callback(role.name, position, total);
        co_await net::sleep(item_delay());
    }
}

net::awaitable<void> MigrationEngine::migrate_emojis(KindProgress progress_callback, std::vector<std::string> kinds,
                                                     bool force) {
    last_report = {};
    struct Item {
        std::string kind;
        std::optional<discord::Emoji> emoji;
        std::optional<discord::Sticker> sticker;
        std::string name;
    };
    std::vector<Item> items;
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
        const std::string lower = item.kind == "Emoji" ? "emoji" : "sticker";
        std::exception_ptr failure;
        try {
            std::string image;
            std::string id;
            if (item.emoji) {
                image = co_await discord_reader.download_emoji(*item.emoji);
                id = co_await corvane_writer.create_emoji(item.name, std::move(image));
            } else {
                image = co_await discord_reader.download_sticker(*item.sticker);
                id = co_await corvane_writer.create_sticker(item.name, std::move(image));
            }
            if (id.empty()) {
                last_report.fail(lower + " " + item.name, corvane_writer.last_failure());
            } else {
                if (item.emoji)
                    state.set_emoji_mapping(SourceId(item.emoji->id), TargetId(std::move(id)));
                else
                    state.set_sticker_mapping(SourceId(item.sticker->id), TargetId(std::move(id)));
                ++last_report.created;
            }
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) {
            if (net::is_cancellation(failure)) std::rethrow_exception(failure);
            const std::string text = failure_text(failure);
            loggers::engine().error("Error downloading/uploading {} {}: {}", lower, item.name, text);
            last_report.fail(lower + " " + item.name, text);
        }
        if (progress_callback) co_await progress_callback(item.name, item.kind, position, total);
        co_await net::sleep(item_delay());
    }
}

}  // namespace gravlin
