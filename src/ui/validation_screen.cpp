// Connection validation of MigrationCLI. The engine has no reader or writer yet, so nothing
// can be checked: every entry stays invalid until their validations join this screen.
#include "src/ui/app.hpp"

namespace gravlin {

net::awaitable<void> MigrationCLI::validate_config() {
    reset_validation_results();
    tokens_valid = false;
    co_return;
}

net::awaitable<void> MigrationCLI::update_validation_status() { co_await validate_config(); }

}  // namespace gravlin
