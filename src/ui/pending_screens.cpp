// Menu screens whose engine operations are not in this build yet. Each screen moves to its own
// *_screen.cpp file when its operation arrives; delete its stand-in here then.
#include "src/ui/app.hpp"

namespace gravlin {

net::awaitable<void> MigrationCLI::copy_roles() {
    not_in_this_build("Copy Roles & Permissions");
    co_return;
}

net::awaitable<void> MigrationCLI::copy_emojis() {
    not_in_this_build("Copy Emojis & Stickers");
    co_return;
}

net::awaitable<void> MigrationCLI::sync_server_metadata() {
    not_in_this_build("Sync Server Name, Logo and Banner");
    co_return;
}

net::awaitable<void> MigrationCLI::migrate_message_history() {
    not_in_this_build("Migrate message history");
    co_return;
}

net::awaitable<void> MigrationCLI::danger_zone() {
    not_in_this_build("Danger Zone");
    co_return;
}

}  // namespace gravlin
