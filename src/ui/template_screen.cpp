// Menu entry 1: clone the source's categories and channels into the target, each channel as
// the kind the target has for it.
#include "src/ui/app.hpp"
#include "src/ui/progress.hpp"
#include "src/ui/progress_adapter.hpp"
#include "src/ui/prompt.hpp"
#include "src/ui/table.hpp"

namespace gravlin {

using ui::Text;
namespace styles = ui::styles;

namespace {

// A mapped item shows its target id; an unmapped one shows "Missing" in the caller's style, which
// lets categories stand out in bold red and channels in plain red.
Text mapping_cell(const std::optional<std::string>& target, const ui::Style& missing) {
    if (target) return Text(*target, styles::CYAN);
    return Text("Missing", missing);
}

// The Type cell of a channel row: its kind, which decides what the copy becomes (a plain text
// channel keeps the generic word).
Text channel_kind_cell(discord::ChannelType type) {
    // The two leading blanks indent a channel below its category's row. They count towards the
    // width: "  Announcement" takes 14 columns, the fixed width of the Type column.
    switch (type) {
        case discord::ChannelType::GUILD_VOICE: return Text("  Voice");
        case discord::ChannelType::GUILD_STAGE_VOICE: return Text("  Stage");
        case discord::ChannelType::GUILD_ANNOUNCEMENT: return Text("  Announcement");
        case discord::ChannelType::GUILD_FORUM: return Text("  Forum");
        case discord::ChannelType::GUILD_MEDIA: return Text("  Media");
        default: return Text("  Channel");
    }
}

}  // namespace

// Holds only the messages for the run and hands the work to clone_server_template_body. The
// closure stays a local of this coroutine because the coroutine it creates reads `this` through
// it, so it has to live until run_screen has finished.
net::awaitable<void> MigrationCLI::clone_server_template() {
    ScreenRun screen;
    screen.announce = "Fetching server structure...";
    screen.failed_before_copy = "Failed to fetch server structure: ";
    screen.failed = "Error during channel clone: ";
    auto body = [this](ScreenSteps& steps) -> net::awaitable<void> { co_await clone_server_template_body(steps); };
    co_await run_screen(std::move(screen), body);
}

// Shows what the state already maps, asks how to go on, then copies. Both ways out at the
// questions come before steps.copy, so going back starts no cloning.
net::awaitable<void> MigrationCLI::clone_server_template_body(ScreenSteps& steps) {
    {
        // The inner scope ends the status display before the table is printed.
        ui::Status status(console, Text("Syncing Corvane channel state...", styles::YELLOW));
        // Has to come before the table and the mapped count, since both are read from the engine's
        // state.
        co_await engine->sync_channel_state();
    }
    std::vector<discord::Channel> categories;
    std::vector<discord::Channel> channels;
    categories = co_await engine->discord_reader.get_categories();
    channels = co_await engine->discord_reader.get_channels();

    const MigrationState& state = engine->state;
    ui::Table table;
    table.header_style(styles::BOLD_CORVANE)
        .add_column({.header = "Type", .width = 14})  // "  Announcement" in one piece
        .add_column({.header = "Discord Name"})
        .add_column({.header = "Status", .align = Text::Align::RIGHT});
    // Adds the rows of one category's channels. An empty optional equals only another empty one,
    // so passing nullopt picks exactly the channels without a category.
    auto add_channel_rows = [&](std::optional<std::uint64_t> category) {
        for (const auto& channel : channels) {
            if (channel.category_id() != category) continue;
            table.add_row({channel_kind_cell(channel.type), Text(channel.name),
                           mapping_cell(state.get_corvane_channel_id(SourceId(channel.id)), styles::RED)});
        }
    };
    // Counts categories and channels together, to be set against `total` further down.
    int mapped = 0;
    for (const auto& category : categories) {
        auto target = state.get_corvane_category_id(SourceId(category.id));
        if (target) ++mapped;
        table.add_row({Text("Category", styles::BOLD_YELLOW), Text(category.name, styles::BOLD_YELLOW),
                       mapping_cell(target, styles::BOLD_RED)});
        add_channel_rows(category.id);
    }
    bool uncategorized = false;
    // Counts over the whole channel list and not while adding rows, so the count covers the same
    // channels as `total`, even one whose category is not among those fetched.
    for (const auto& channel : channels) {
        if (state.get_corvane_channel_id(SourceId(channel.id))) ++mapped;
        if (!channel.category_id()) uncategorized = true;
    }
    // The extra heading appears only when some channel has no category; otherwise it would stand
    // above nothing.
    if (uncategorized) {
        table.add_row({Text("Uncategorized"), Text(), Text()});
        add_channel_rows(std::nullopt);
    }
    console.print_lines(table.render(console.width()));
    console.blank_line();

    bool force = false;
    const int total = static_cast<int>(categories.size() + channels.size());
    // Something was mapped before: with 3 categories and 12 channels of which 5 items are mapped,
    // the line reads 5/15. The user then picks between filling the gaps and cloning everything
    // again.
    if (mapped > 0) {
        console.print("⚠  " + std::to_string(mapped) + "/" + std::to_string(total) +
                          " item(s) already in state.json cache.",
                      styles::YELLOW);
        const ui::OptionList options{{{"Y", Text("Continue with only missing items"), styles::BOLD_GREEN},
                                      {"F", Text("Force re-clone, creates duplicate channels!"), styles::BOLD_RED},
                                      {"B", Text("Back"), styles::BOLD_YELLOW}},
                                     "Y"};
        const std::string choice = ui::ask_option(console, Text("Select an option"), options);
        if (choice == "B") co_return;
        // Any answer other than B reaches this line, and only F sets the flag; Y leaves it false.
        force = choice == "F";
    } else {
        // With nothing mapped there is no choice between missing and all, so two plain
        // confirmations stand in for the menu, and a no to either one leaves.
        if (!ui::confirm(console, Text("Clone channels and categories?"), true)) co_return;
        if (!ui::confirm(console, Text("Are you sure?"), true)) co_return;
    }

    console.blank_line();
    console.print("Starting Channel Cloning...", styles::BOLD_GREEN);
    ui::Progress progress(console);
    const int task = progress.add_task(Text("Copying Channels...", styles::CYAN), 100.0);
    // The callback is built around `progress` and `task`, so both are declared before it and stay
    // alive until the copy has been awaited.
    const ChannelProgress on_item = ProgressAdapter(progress, task, styles::CYAN).channels(" Channel: ", "Copying");
    co_await steps.copy(engine->migrate_channels(on_item, force));
    // Ends the live display before the closing line is printed. A copy that throws skips both, so
    // the success message appears only after migrate_channels has returned normally.
    progress.stop();
    console.print("Server Template cloned!", styles::BOLD_GREEN);
}

}  // namespace gravlin
