// The engine's teardown: the writer deletes, then the state maps that pointed at what it
// deleted are cleared. Clearing waits for the writer to return, so a failed listing (which
// deleted nothing) leaves the state as it was.
#include "src/core/engine.hpp"

namespace gravlin {

net::awaitable<CorvaneWriter::LogoBannerRemoval> MigrationEngine::danger_remove_logo_and_banner() {
    co_return co_await corvane_writer.remove_community_logo_and_banner();
}

net::awaitable<int> MigrationEngine::danger_delete_all_channels(ItemProgress progress_callback) {
    int deleted = 0;
    deleted = co_await corvane_writer.delete_all_channels(std::move(progress_callback));
    state.clear_channel_mappings();
    state.clear_message_history();
    co_return deleted;
}

net::awaitable<int> MigrationEngine::danger_reset_channel_permissions(ItemProgress progress_callback) {
    co_return co_await corvane_writer.reset_channel_permissions(std::move(progress_callback));
}

net::awaitable<int> MigrationEngine::danger_delete_all_roles(ItemProgress progress_callback) {
    int deleted = 0;
    deleted = co_await corvane_writer.delete_all_roles(std::move(progress_callback));
    state.clear_role_mappings();
    co_return deleted;
}

net::awaitable<CorvaneWriter::AssetDeletions> MigrationEngine::danger_delete_all_emojis_and_stickers(
    KindProgress progress_callback) {
    CorvaneWriter::AssetDeletions deleted;
    deleted = co_await corvane_writer.delete_all_emojis_and_stickers(std::move(progress_callback));
    state.clear_asset_mappings();
    co_return deleted;
}

}  // namespace gravlin
