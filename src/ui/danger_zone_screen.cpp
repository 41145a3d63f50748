// Menu entry 7: bulk, irreversible teardown of the target community. Nothing connects before
// the operator said yes twice; only the writer is started, and it is closed on every way out.
#include <array>

#include "src/ui/app.hpp"
#include "src/ui/box.hpp"
#include "src/ui/progress.hpp"
#include "src/ui/progress_adapter.hpp"
#include "src/ui/prompt.hpp"

namespace gravlin {

using ui::Text;
namespace styles = ui::styles;

namespace {

// One row per destructive menu entry, found by its key. A key offered in danger_zone, apart from
// B, needs a row here, because the matching row is dereferenced without a null check.
struct DangerOption {
    const char* key;
    const char* warning;
    const char* last_chance;
    const char* starting;
};

// The dashes are en dashes (U+2013).
const std::array<DangerOption, 4> DANGER_OPTIONS{{
    {"1", "This will DELETE every channel and category in the Corvane community.",
     "Last chance – this cannot be undone. Continue?", "Deleting channels..."},
    {"2", "This will RESET all permission overwrites on every channel and category.",
     "Last chance – all custom permission overrides will be wiped. Continue?", "Resetting permissions..."},
    {"3", "This will DELETE all roles in the Corvane community.", "Last chance – confirm permanent role deletion?",
     "Deleting roles..."},
    {"4", "This will DELETE all custom emojis and stickers in the Corvane community.",
     "Last chance – this cannot be undone. Continue?", "Deleting assets..."},
}};

}  // namespace

// Shows the warning, takes the choice and asks for consent twice, and only then hands
// danger_zone_body to run_screen. B, or a no to either question, returns before a ScreenRun
// exists.
net::awaitable<void> MigrationCLI::danger_zone() {
    console.blank_line();
    console.print_lines(ui::box({Text("⚠  DANGER ZONE ⚠", styles::BOLD_RED),
                                 Text("These actions are PERMANENT and IRREVERSIBLE on your Corvane community.",
                                      styles::YELLOW),
                                 Text("Always double-check before confirming.", styles::YELLOW)},
                                styles::BOLD_RED));
    const ui::OptionList options{{{"1", Text("Delete all Channels & Categories")},
                                  {"2", Text("Reset Channel & Category Permissions")},
                                  {"3", Text("Delete all Roles  ").append("(bot role is protected)", styles::DIM)},
                                  {"4", Text("Delete all custom Emojis & Stickers")},
                                  {"B", Text("Back")}},
                                 "B", true, true};
    const std::string choice = ui::ask_option(console, Text("Select a Danger Zone option"), options);
    if (choice == "B") co_return;
    // Points into DANGER_OPTIONS, which has static lifetime, so the pointer stays good while the
    // coroutines below are suspended.
    const DangerOption* option = nullptr;
    for (const auto& o : DANGER_OPTIONS)
        if (choice == o.key) option = &o;

    console.blank_line();
    console.print(option->warning, styles::BOLD_RED);
    if (choice == "3")
        console.print("Managed roles (including the bot's own role) and @everyone are automatically protected.",
                      styles::DIM);
    // No default: an Enter typed too early must not count as consent.
    if (!ui::confirm(console, Text("Are you absolutely sure?", styles::BOLD_RED))) co_return;
    // The second question names the loss specific to the chosen entry. Both answers must be yes,
    // and this is the last point at which the operator can turn back without consequences.
    if (!ui::confirm(console, Text(option->last_chance, styles::BOLD_RED))) co_return;

    ScreenRun screen;
    // The teardown touches the target community only, so the source side is not asked for.
    screen.connections = Connections::CORVANE_ONLY;
    screen.failed = "Error: ";
    // Nothing is copied here, so there is no copy report to show.
    screen.report_after_success = false;
    screen.report_after_failure = false;
    // A lambda coroutine reads its captures from the closure object, not from its own frame.
    // Keeping the closure in a named local makes it outlive the co_await below; a temporary that
    // died earlier would leave `this` and `option` dangling.
    auto body = [this, option](ScreenSteps&) -> net::awaitable<void> {
        co_await danger_zone_body(option->key, option->starting);
    };
    co_await run_screen(std::move(screen), body);
}

// Runs the one engine call that belongs to the key, with its progress shown, then prints what was
// done. The strings are taken by value so that the coroutine frame owns them across suspensions.
net::awaitable<void> MigrationCLI::danger_zone_body(std::string option, std::string starting) {
    ui::Progress progress(console);
    const int task = progress.add_task(Text(starting, styles::RED), 100.0);
    const ProgressAdapter shown(progress, task, styles::RED);
    // Filled only after an engine call has returned, so an exception from it leaves without
    // printing a count or "Done.".
    std::vector<std::string> results;
    if (option == "4") {
        // Current and total restart with the stickers, so the bar fills twice.
        const MigrationEngine::KindProgress on_item = shown.kinds("Deleting ");
        CorvaneWriter::AssetDeletions deleted;
        deleted = co_await engine->danger_delete_all_emojis_and_stickers(on_item);
        results.push_back(std::to_string(deleted.emojis) + " emojis deleted.");
        results.push_back(std::to_string(deleted.stickers) + " stickers deleted.");
    } else {
        // Key 3 is the fall-through case here and in the branches below: whatever is not 4, 1 or 2
        // ends in role deletion. A new menu key therefore needs its own branch before it is
        // offered.
        const std::string prefix = option == "1" ? "Deleting: " : option == "2" ? "Resetting: " : "Deleting role: ";
        const ItemProgress on_item = shown.items(prefix);
        int count = 0;
        if (option == "1") {
            count = co_await engine->danger_delete_all_channels(on_item);
            results.push_back(std::to_string(count) + " channels/categories deleted.");
        } else if (option == "2") {
            count = co_await engine->danger_reset_channel_permissions(on_item);
            results.push_back("Permissions reset on " + std::to_string(count) + " channels/categories.");
        } else {
            count = co_await engine->danger_delete_all_roles(on_item);
            results.push_back(std::to_string(count) + " roles deleted.");
        }
    }
    // The display is stopped first, so the result lines are printed after the bar has finished
    // with the console.
    progress.stop();
    for (const auto& line : results) console.print(line, styles::BOLD_GREEN);
    console.print("Done.", styles::BOLD_GREEN);
}

}  // namespace gravlin
