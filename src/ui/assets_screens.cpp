// Menu entries 2, 3 and 4: roles and permissions, emojis and stickers, and the server's name,
// icon and banner.
#include <algorithm>

#include "net/text.hpp"
#include "src/ui/app.hpp"
#include "src/ui/box.hpp"
#include "src/ui/progress.hpp"
#include "src/ui/progress_adapter.hpp"
#include "src/ui/prompt.hpp"
#include "src/ui/table.hpp"

namespace gravlin {

using ui::Text;
namespace styles = ui::styles;

namespace {

// The Y/F/B question asked when some items are already copied: false means Back.
bool ask_missing_or_force(ui::Console& console, int mapped, const std::string& what, const std::string& missing_label,
                          bool& force) {
    console.blank_line();
    console.print(std::to_string(mapped) + " " + what + " already in state cache.", styles::YELLOW);
    const ui::OptionList options{{{"Y", Text(missing_label), styles::BOLD_GREEN},
                                  {"F", Text("Force Overwrite"), styles::BOLD_RED},
                                  {"B", Text("Back"), styles::BOLD_YELLOW}},
                                 "Y"};
    const std::string choice = ui::ask_option(console, Text("Select an option"), options);
    force = choice == "F";
    return choice != "B";
}

Text copied_cell(bool mapped) { return mapped ? Text("already copied", styles::DIM) : Text("NEW", styles::BOLD_GREEN); }

}  // namespace

net::awaitable<void> MigrationCLI::copy_roles() {
    console.blank_line();
    console.print("Role & Permission Options", styles::BOLD);
    const ui::OptionList options{{{"1", Text("Clone Roles & Role Permissions")},
                                  {"2", Text("Sync Category Permissions & Channel Permissions")},
                                  {"B", Text("Back")}},
                                 "B", true, true};
    const std::string choice = ui::ask_option(console, Text("Select an option"), options);
    if (choice == "B") co_return;
    ScreenRun screen;
    ScreenBody body;
    if (choice == "1") {
        screen.failed = "Error during role migration: ";
        body = [this](ScreenSteps& steps) -> net::awaitable<void> { co_await copy_roles_body(steps); };
    } else {
        screen.failed = "Error during permission sync: ";
        body = [this](ScreenSteps& steps) -> net::awaitable<void> { co_await sync_permissions_body(steps); };
    }
    co_await run_screen(std::move(screen), std::move(body));
}

net::awaitable<void> MigrationCLI::copy_roles_body(ScreenSteps& steps) {
    {
        ui::Status status(console, Text("Checking Corvane for existing roles...", styles::YELLOW));
        co_await engine->sync_roles_state();
    }
    std::vector<discord::Role> roles;
    roles = co_await engine->discord_reader.get_roles();

    ui::Table table;
    table.header_style(styles::BOLD_CORVANE)
        .add_column({.header = "Discord Role"})
        .add_column({.header = "Status", .align = Text::Align::CENTER})
        .add_column({.header = "Corvane ID", .align = Text::Align::RIGHT});
    int mapped = 0;
    for (const auto& role : roles) {
        auto target = engine->state.get_corvane_role_id(SourceId(role.id));
        if (target) ++mapped;
        table.add_row({Text(role.name), copied_cell(target.has_value()),
                       target ? Text(*target, styles::CYAN) : Text("N/A", styles::DIM)});
    }
    console.print_lines(table.render(console.width()));

    bool force = false;
    if (mapped > 0 && !ask_missing_or_force(console, mapped, "role(s)", "Sync missing roles only", force))
        co_return;

    console.blank_line();
    console.print("Starting Role Migration...", styles::BOLD_GREEN);
    ui::Progress progress(console);
    const int task = progress.add_task(Text("Syncing Roles...", styles::CYAN), 100.0);
    const ItemProgress on_role = ProgressAdapter(progress, task, styles::CYAN).items("Syncing Role: ");
    co_await steps.copy(engine->migrate_roles(on_role, force));
    progress.stop();
    console.print("Role migration complete!", styles::BOLD_GREEN);
}

net::awaitable<void> MigrationCLI::sync_permissions_body(ScreenSteps& steps) {
    std::vector<discord::Channel> categories;
    std::vector<discord::Channel> channels;
    {
        ui::Status status(console, Text("Analyzing categories and channels...", styles::YELLOW));
        categories = co_await engine->discord_reader.get_categories();
        channels = co_await engine->discord_reader.get_channels();
    }
    const auto& state = engine->state;
    const auto mapped_categories = std::count_if(categories.begin(), categories.end(), [&](const auto& c) {
        return state.get_corvane_category_id(SourceId(c.id)).has_value();
    });
    const auto mapped_channels = std::count_if(channels.begin(), channels.end(), [&](const auto& c) {
        return state.get_corvane_channel_id(SourceId(c.id)).has_value();
    });
    console.blank_line();
    console.print("Ready to sync permissions for " + std::to_string(mapped_categories + mapped_channels) +
                      " items (" + std::to_string(mapped_categories) + " categories, " +
                      std::to_string(mapped_channels) + " channels).",
                  styles::YELLOW);
    const ui::OptionList options{{{"Y", Text("Proceed with Permission synchronization"), styles::BOLD_GREEN},
                                  {"B", Text("Back"), styles::BOLD_YELLOW}},
                                 "Y"};
    if (ui::ask_option(console, Text("Select an option"), options) == "B") co_return;

    console.blank_line();
    console.print("Syncing Category & Channel Permissions...", styles::BOLD_GREEN);
    ui::Progress progress(console);
    const int task = progress.add_task(Text("Syncing Permissions...", styles::CYAN), 100.0);
    const ItemProgress on_item = ProgressAdapter(progress, task, styles::CYAN).items("Syncing: ");
    std::optional<PermissionCopyReport> report;
    report = co_await steps.copy(engine->sync_permissions(on_item));
    progress.stop();
    if (report) console.print(Text(report->to_string()));
    console.print("Permission synchronization complete!", styles::BOLD_GREEN);
}

net::awaitable<void> MigrationCLI::copy_emojis() {
    ScreenRun screen;
    screen.announce = "Fetching emojis and stickers...";
    screen.failed = "Error during emoji migration: ";
    auto body = [this](ScreenSteps& steps) -> net::awaitable<void> { co_await copy_emojis_body(steps); };
    co_await run_screen(std::move(screen), body);
}

net::awaitable<void> MigrationCLI::copy_emojis_body(ScreenSteps& steps) {
    {
        ui::Status status(console, Text("Checking Corvane for existing emojis and stickers...", styles::YELLOW));
        co_await engine->sync_assets_state();
    }
    std::vector<discord::Emoji> emojis;
    emojis = co_await engine->discord_reader.get_emojis();
    std::vector<discord::Sticker> stickers;
    stickers = co_await engine->discord_reader.get_stickers();

    const auto& state = engine->state;
    ui::Table table;
    table.header_style(styles::BOLD_CORVANE)
        .add_column({.header = "Type", .width = 10})
        .add_column({.header = "Name"})
        .add_column({.header = "Status", .align = Text::Align::RIGHT});
    int mapped_emojis = 0;
    for (const auto& emoji : emojis) {
        const bool mapped = state.get_corvane_emoji_id(SourceId(emoji.id)).has_value();
        mapped_emojis += mapped;
        table.add_row({Text("Emoji"), Text(emoji.name), copied_cell(mapped)});
    }
    int mapped_stickers = 0;
    for (const auto& sticker : stickers) {
        const bool mapped = state.get_corvane_sticker_id(SourceId(sticker.id)).has_value();
        mapped_stickers += mapped;
        table.add_row({Text("Sticker"), Text(sticker.name), copied_cell(mapped)});
    }
    console.print_lines(table.render(console.width()));

    console.blank_line();
    const ui::OptionList options{{{"1", Text("Sync Emojis only")},
                                  {"2", Text("Sync Stickers only")},
                                  {"3", Text("Sync Emojis and Stickers")},
                                  {"B", Text("Back")}},
                                 "B", true, true};
    const std::string choice = ui::ask_option(console, Text("Select an option"), options);
    if (choice == "B") co_return;
    std::vector<std::string> kinds;
    if (choice != "2") kinds.emplace_back("Emoji");
    if (choice != "1") kinds.emplace_back("Sticker");

    // Only the chosen kinds count: stickers already copied are no reason to ask about emojis.
    const int mapped = (choice != "2" ? mapped_emojis : 0) + (choice != "1" ? mapped_stickers : 0);
    bool force = false;
    if (mapped > 0 && !ask_missing_or_force(console, mapped, "item(s)", "Copy missing items only", force))
        co_return;

    console.blank_line();
    console.print("Starting Migration...", styles::BOLD_GREEN);
    ui::Progress progress(console);
    const int task = progress.add_task(Text("Copying Assets...", styles::CYAN), 100.0);
    const MigrationEngine::KindProgress on_item = ProgressAdapter(progress, task, styles::CYAN).kinds("Copying ");
    co_await steps.copy(engine->migrate_emojis(on_item, kinds, force));
    progress.stop();
    console.print("Migration complete!", styles::BOLD_GREEN);
}

net::awaitable<void> MigrationCLI::sync_server_metadata() {
    ScreenRun screen;
    screen.announce = "Fetching server metadata...";
    screen.failed = "Error during metadata sync: ";
    auto body = [this](ScreenSteps& steps) -> net::awaitable<void> { co_await sync_server_metadata_body(steps); };
    co_await run_screen(std::move(screen), body);
}

net::awaitable<void> MigrationCLI::sync_server_metadata_body(ScreenSteps& steps) {
    std::optional<DiscordReader::ServerMetadata> metadata;
    metadata = co_await engine->discord_reader.get_server_metadata();

    auto found = [](bool present) {
        return present ? Text("FOUND", styles::BOLD_GREEN) : Text("NOT FOUND", styles::YELLOW);
    };
    ui::Table table;
    table.show_header(false).borders(false).add_column({.style = styles::BOLD}).add_column({});
    table.add_row({Text("Server Name:"), Text(metadata ? metadata->name : std::string())});
    table.add_row({Text("Server Icon:"), found(metadata && metadata->icon_url)});
    table.add_row({Text("Server Banner:"), found(metadata && metadata->banner_url)});
    console.print_lines(ui::box(table.render(console.width() - 4), {}, Text("Discord Server Metadata", styles::BOLD)));

    console.blank_line();
    const ui::OptionList options{{{"1", Text("Sync Name only")},
                                  {"2", Text("Sync Icon only")},
                                  {"3", Text("Sync Banner only")},
                                  {"4", Text("Sync Everything")},
                                  {"B", Text("Back")}},
                                 "B", true, true};
    const std::string choice = ui::ask_option(console, Text("Select an option"), options);
    if (choice == "B") co_return;
    std::vector<std::string> components;
    if (choice == "1" || choice == "4") components.emplace_back("name");
    if (choice == "2" || choice == "4") components.emplace_back("icon");
    if (choice == "3" || choice == "4") components.emplace_back("banner");

    console.blank_line();
    console.print("Syncing Server Metadata...", styles::BOLD_GREEN);
    MigrationEngine::MetadataProgress on_component = [this](std::string label,
                                                            std::string status) -> net::awaitable<void> {
        const auto& style = status == "DONE"    ? styles::BOLD_GREEN
                            : status == "ERROR" ? styles::BOLD_RED
                                                : styles::BOLD_YELLOW;
        console.print(Text(label + " [").append(status, style).append("]"));
        // A refused update still reads DONE (the request was made); its reason goes right under
        // it, so that the line and the report after it tell the same story.
        if (status == "DONE")
            for (const auto& failure : engine->last_report.failures)
                if (failure.item == net::lower(label)) console.print("  " + failure.reason, styles::YELLOW);
        co_return;
    };
    co_await steps.copy(engine->sync_server_metadata(on_component, components));
    console.print("Server metadata sync finished!", styles::BOLD_GREEN);
}

}  // namespace gravlin
