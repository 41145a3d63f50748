// Menu screens whose engine operations are not in this build yet. Each screen moves to its own
// *_screen.cpp file when its operation arrives; delete its stand-in here then.
#include "src/ui/app.hpp"

namespace gravlin {

net::awaitable<void> MigrationCLI::migrate_message_history() {
    not_in_this_build("Migrate message history");
    co_return;
}

}  // namespace gravlin
