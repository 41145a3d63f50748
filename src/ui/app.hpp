#pragma once
// MigrationCLI: the console shell — main menu, configuration editor and one screen per menu
// entry (screens live in ui/*_screen.cpp). It owns the AppConfig and the MigrationEngine built
// from it, and rebuilds the engine after every saved edit. Loop thread only.
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "net/async.hpp"
#include "src/config.hpp"
#include "src/core/engine.hpp"
#include "src/core/state_lock.hpp"
#include "src/ui/console.hpp"
#include "src/ui/rate_limit_handler.hpp"
#include "src/ui/screen_run.hpp"

namespace gravlin {

// Asks the entry point to end the process with `status` after a message was already printed.
// Not a std::exception, so no screen's failure handler can swallow it.
struct ExitProgram {
    int status;
};

class MigrationCLI {
public:
    // Takes the folder's lock (another copy of the tool holding it: prints "state.json is in
    // use by another corvane-gravlin (pid N)." and throws ExitProgram{1}, touching nothing),
    // loads config.yaml (on failure prints "Failed to load config: ..." and throws
    // ExitProgram{1}), builds the engine (its failures propagate), attaches the rate-limit
    // notices to the loggers "discord" and "corvane".
    explicit MigrationCLI(ui::Console& console = ui::Console::standard());
    ~MigrationCLI();
    MigrationCLI(const MigrationCLI&) = delete;
    MigrationCLI& operator=(const MigrationCLI&) = delete;

    // Validates once, then runs the main menu until Exit or the end of input.
    [[nodiscard]] net::awaitable<void> run();
    [[nodiscard]] net::awaitable<void> edit_configuration();

    [[nodiscard]] net::awaitable<void> validate_config();
    [[nodiscard]] net::awaitable<void> update_validation_status();
    [[nodiscard]] net::awaitable<void> clone_server_template();
    [[nodiscard]] net::awaitable<void> copy_roles();
    [[nodiscard]] net::awaitable<void> copy_emojis();
    [[nodiscard]] net::awaitable<void> sync_server_metadata();
    [[nodiscard]] net::awaitable<void> migrate_message_history();
    [[nodiscard]] net::awaitable<void> migrate_server_history();
    [[nodiscard]] net::awaitable<void> danger_zone();

    // "[VALID]" (bold green) or "[INVALID]" (bold red) for a validation entry, followed by the
    // quoted name of `name_key` when valid and known.
    [[nodiscard]] ui::Text get_status_str(std::string_view key, std::optional<std::string_view> name_key = {}) const;
    // Back to the eight entries of a validation that found nothing valid.
    void reset_validation_results();

    ui::Console& console;
    // Held for the tool's life, before state.json is first read.
    StateLock state_lock;
    AppConfig config;
    std::unique_ptr<MigrationEngine> engine;
    bool tokens_valid = false;
    // Booleans for "discord_token", "discord_server", "corvane_token", "corvane_community";
    // text or null for the four "*_name" entries.
    nlohmann::ordered_json validation_results;

private:
    // The skeleton of every copy screen: prints `screen.announce`, starts its connections
    // (under `screen.connecting`), runs `body`, prints the red line for a failure of the tool
    // and the copy's report as `screen` says, then on every way out (success, Back, a failure,
    // end of input, a cancellation) clears the run flag and closes the connections, and only
    // then lets end of input or a cancellation go on. A reported failure ends here.
    [[nodiscard]] net::awaitable<void> run_screen(ScreenRun screen, ScreenBody body);
    // `steps` lives in run_screen's frame, which awaits this.
    [[nodiscard]] net::awaitable<void> start_and_run(Connections which, ScreenBody body, ScreenSteps& steps);

    // The steps of each copy screen run inside run_screen; `steps` lives in its frame.
    [[nodiscard]] net::awaitable<void> clone_server_template_body(ScreenSteps& steps);

    // ---- Message history screen (history_screen.cpp) ----
    // The screen from the source choice to the success line.
    [[nodiscard]] net::awaitable<void> message_history_steps(ScreenSteps& steps);
    // The operator's target channel (suggested, picked, or created and recorded); absent on Back
    // or a failed creation.
    [[nodiscard]] net::awaitable<std::optional<nlohmann::ordered_json>> choose_history_target(discord::Channel source);
    // Asks for a link or id; the start point just before that message, or absent (from the
    // oldest message) after a red line when it cannot be used.
    [[nodiscard]] net::awaitable<std::optional<std::uint64_t>> history_start_point(std::uint64_t source_channel_id);

    // ---- Every channel's history (server_history_screen.cpp) ----
    // From the plan table to the end line and the report file.
    [[nodiscard]] net::awaitable<void> server_history_steps(ScreenSteps& steps);

    // ---- Role, emoji and metadata screens (assets_screens.cpp) and danger zone (danger_zone_screen.cpp) ----
    [[nodiscard]] net::awaitable<void> copy_roles_body(ScreenSteps& steps);
    [[nodiscard]] net::awaitable<void> sync_permissions_body(ScreenSteps& steps);
    [[nodiscard]] net::awaitable<void> copy_emojis_body(ScreenSteps& steps);
    [[nodiscard]] net::awaitable<void> sync_server_metadata_body(ScreenSteps& steps);
    // After both confirmations, with the writer started: runs option `option` ("1" to "4")
    // under a progress display starting with `starting`, prints the result lines.
    [[nodiscard]] net::awaitable<void> danger_zone_body(std::string option, std::string starting);

    void print_menu() const;
    void register_secrets() const;
    // Builds the engine from `config` (its own copy) on this console.
    [[nodiscard]] std::unique_ptr<MigrationEngine> make_engine() const;

    std::shared_ptr<ui::RateLimitHandler> rate_limit_handler_;
};

// Builds a MigrationCLI on the process console and runs it.
[[nodiscard]] net::awaitable<void> run_cli();

}  // namespace gravlin
