// Menu entry 8: copy the message history of every chosen channel, several channels at once.
#include <algorithm>
#include <chrono>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "src/core/atomic_file.hpp"
#include "src/core/channel_scheduler.hpp"
#include "src/core/channel_selection.hpp"
#include "src/core/history_estimate.hpp"
#include "src/core/server_history_report.hpp"
#include "src/failure.hpp"
#include "src/json_text.hpp"
#include "src/ui/app.hpp"
#include "src/ui/history_checks.hpp"
#include "src/ui/history_dashboard.hpp"
#include "src/ui/progress.hpp"
#include "src/ui/prompt.hpp"
#include "src/ui/table.hpp"

namespace gravlin {

using ui::Text;
using Json = nlohmann::ordered_json;
namespace styles = ui::styles;

namespace {

// Kept in the working folder beside config.yaml, where the operator finds it after the run.
constexpr const char* REPORT_FILE = "migration-report.md";
constexpr std::size_t MAX_AT_ONCE = 8;
constexpr const char* DEFAULT_AT_ONCE = "3";

// One source channel that holds history, as the plan table shows it.
struct PlanRow {
    discord::Channel source;
    std::optional<std::string> target_id;  // absent: no target channel
    std::string target_name;
    std::optional<std::string> last_copied;  // the channel's stored time, shown in UTC
};

// What the scan found left to copy in one chosen channel, or why it could not look.
struct ScannedChannel {
    const PlanRow* row = nullptr;
    MigrationEngine::HistoryStats left;
    std::optional<std::string> refused;
};

Text with_hint(const std::string& question, const std::string& hint) {
    return Text(question + " [").append(hint, styles::BOLD_CYAN).append("]");
}

std::string utc_now() {
    return discord::format_utc_seconds(std::chrono::time_point_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now())) +
           " UTC";
}

std::optional<std::string> stored_time(const MigrationState& state, std::uint64_t channel_id) {
    const auto* stored = state.last_message_timestamps().find(std::to_string(channel_id));
    if (!stored) return std::nullopt;
    const auto at = discord::parse_timestamp(*stored);
    if (!at) return std::nullopt;
    return discord::format_utc_seconds(*at);
}

// Text, announcement, forum and media channels, in the listing's order, each with its target.
std::vector<PlanRow> plan_rows(const std::vector<discord::Channel>& sources, const Json& targets,
                               const MigrationState& state) {
    std::map<std::string, std::string> target_names;
    if (targets.is_array())
        for (const auto& target : targets)
            if (target.is_object() && target.contains("id") && target.contains("name") && target["name"].is_string())
                target_names[id_text(target["id"])] = target["name"].get<std::string>();
    std::vector<PlanRow> rows;
    for (const auto& source : sources) {
        if (!source.is_text() && !source.is_forum()) continue;
        PlanRow row{source, std::nullopt, {}, stored_time(state, source.id)};
        if (auto mapped = state.get_corvane_channel_id(SourceId(source.id)); mapped && !mapped->empty()) {
            if (auto name = target_names.find(*mapped); name != target_names.end()) {
                row.target_id = *mapped;
                row.target_name = name->second;
            }
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

void print_plan(ui::Console& console, const std::vector<PlanRow>& rows) {
    ui::Table table;
    table.title(Text("Server History Plan"))
        .header_style(styles::BOLD_CORVANE)
        .add_column({.header = "#", .align = Text::Align::RIGHT})
        .add_column({.header = "Source Channel"})
        .add_column({.header = "Target Channel"})
        .add_column({.header = "Last Copied"});
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const auto& row = rows[i];
        table.add_row({Text(std::to_string(i + 1)), Text("#" + row.source.name),
                       row.target_id ? Text("#" + row.target_name) : Text("Missing", styles::YELLOW),
                       Text(row.last_copied ? *row.last_copied + " UTC" : "-")});
    }
    console.blank_line();
    console.print_lines(table.render(console.width()));
    const auto missing = std::count_if(rows.begin(), rows.end(), [](const PlanRow& r) { return !r.target_id; });
    if (missing > 0)
        console.print(std::to_string(missing) + (missing == 1 ? " channel has" : " channels have") +
                          " no target channel and will not be copied: menu entry 1 copies the structure first.",
                      styles::YELLOW);
}

// The chosen plan rows (1-based), or absent for Back.
std::optional<std::vector<std::size_t>> ask_selection(ui::Console& console, const std::vector<PlanRow>& rows) {
    std::vector<bool> has_target;
    for (const auto& row : rows) has_target.push_back(row.target_id.has_value());
    for (;;) {
        const std::string answer =
            ui::ask_text(console, with_hint("Channels to copy", "A/numbers/B"), {.default_value = "A"});
        const ChannelSelection selection = parse_channel_selection(answer, has_target);
        if (selection.kind == ChannelSelection::Kind::BACK) return std::nullopt;
        if (selection.kind == ChannelSelection::Kind::CHANNELS) return selection.channels;
        if (!selection.without_target.empty()) {
            std::string names;
            for (const auto number : selection.without_target)
                names += (names.empty() ? "#" : ", #") + rows[number - 1].source.name;
            console.print("No target channel for " + names + ": menu entry 1 copies the structure first.",
                          styles::YELLOW);
        } else {
            console.print(selection.problem, styles::RED);
        }
    }
}

void print_server_estimates(ui::Console& console, const std::vector<ScannedChannel>& scanned) {
    ui::Table table;
    table.title(Text("Server History Estimates"))
        .header_style(styles::BOLD_CORVANE)
        .add_column({.header = "Source Channel"})
        .add_column({.header = "Messages", .align = Text::Align::RIGHT})
        .add_column({.header = "Threads", .align = Text::Align::RIGHT})
        .add_column({.header = "Attachments", .align = Text::Align::RIGHT});
    MigrationEngine::HistoryStats total;
    for (const auto& channel : scanned) {
        if (channel.refused) {
            table.add_row({Text("#" + channel.row->source.name), Text("refused", styles::YELLOW)});
            continue;
        }
        const auto& left = channel.left;
        table.add_row({Text("#" + channel.row->source.name), Text(std::to_string(left.messages)),
                       Text(std::to_string(left.threads)), Text(std::to_string(left.attachments))});
        total.messages += left.messages;
        total.threads += left.threads;
        total.attachments += left.attachments;
    }
    table.add_row({Text("Total", styles::BOLD), Text(std::to_string(total.messages), styles::BOLD),
                   Text(std::to_string(total.threads), styles::BOLD),
                   Text(std::to_string(total.attachments), styles::BOLD)});
    console.blank_line();
    console.print_lines(table.render(console.width()));
    // Below the table: a service's reason would stretch a column to its length.
    for (const auto& channel : scanned)
        if (channel.refused)
            console.print("#" + channel.row->source.name + " cannot be read: " + *channel.refused, styles::YELLOW);
}

void warn_unreadable_content(ui::Console& console, const std::vector<ScannedChannel>& scanned) {
    bool header = false;
    for (const auto& channel : scanned) {
        if (channel.refused || !content_unreadable(channel.left)) continue;
        if (!header) {
            console.blank_line();
            console.print("Warning: the Discord bot appears to lack the Message Content intent.", styles::BOLD_YELLOW);
            console.print("Every scanned message of these channels is empty: the copies would be blank.",
                          styles::BOLD_YELLOW);
            header = true;
        }
        console.print("  #" + channel.row->source.name, styles::YELLOW);
    }
}

// The private-channel warning of the one-channel copy, one line per channel it concerns.
// `engine` is the caller's, alive across the call.
net::awaitable<void> warn_private_channels(ui::Console& console, MigrationEngine& engine,
                                              const std::vector<ScannedChannel>& scanned, const Json& targets) {
    bool header = false;
    for (const auto& channel : scanned) {
        if (channel.refused) continue;
        const Json* target = nullptr;
        for (const auto& t : targets)
            if (t.is_object() && t.contains("id") && id_text(t["id"]) == *channel.row->target_id) target = &t;
        if (!target || overwrites_everyone(*target, engine.config.corvane_community_id)) continue;
        bool hidden = false;
        hidden = co_await source_is_private(engine.discord_reader, channel.row->source);
        if (!hidden) continue;
        if (!header) {
            console.blank_line();
            console.print("Warning: private in Discord, but every member of the community sees the copy:",
                          styles::BOLD_YELLOW);
            header = true;
        }
        console.print("  #" + channel.row->source.name + " -> #" + channel.row->target_name, styles::YELLOW);
    }
    if (header) console.print("Menu entry 2, option 2 copies the permissions first.", styles::BOLD_YELLOW);
}

// The per-channel outcome table shown at the end; the Markdown file holds the same.
void print_outcomes(ui::Console& console, const std::vector<ChannelHistoryOutcome>& outcomes) {
    ui::Table table;
    table.header_style(styles::BOLD_CORVANE)
        .add_column({.header = "Source Channel"})
        .add_column({.header = "Target Channel"})
        .add_column({.header = "Copied", .align = Text::Align::RIGHT})
        .add_column({.header = "Skipped", .align = Text::Align::RIGHT})
        .add_column({.header = "Failed", .align = Text::Align::RIGHT});
    for (const auto& outcome : outcomes) {
        const int failed = outcome.report.failed();
        table.add_row({Text("#" + outcome.source_channel), Text("#" + outcome.target_channel),
                       Text(std::to_string(outcome.report.created)), Text(std::to_string(outcome.report.skipped)),
                       Text(std::to_string(failed), failed > 0 ? styles::YELLOW : ui::Style{})});
    }
    console.blank_line();
    console.print_lines(table.render(console.width()));
}

// Every channel's report in one, each item named with its channel: the screen's usual report.
CopyReport merged_report(const std::vector<ChannelHistoryOutcome>& outcomes) {
    CopyReport merged;
    for (const auto& outcome : outcomes) {
        merged.created += outcome.report.created;
        merged.updated += outcome.report.updated;
        merged.skipped += outcome.report.skipped;
        for (const auto& failure : outcome.report.failures)
            merged.failures.push_back({"#" + outcome.source_channel + ": " + failure.item, failure.reason});
        for (const auto& partial : outcome.report.partial)
            merged.partial.push_back({"#" + outcome.source_channel + ": " + partial.item, partial.reason});
    }
    return merged;
}

// One line above the dashboard as each channel ends.
void print_channel_end(ui::Console& console, const ChannelHistoryOutcome& outcome) {
    const int failed = outcome.report.failed();
    std::string line = "#" + outcome.source_channel + ": " + std::to_string(outcome.report.created) + " copied";
    if (failed > 0) line += ", " + std::to_string(failed) + " failed";
    console.print(line, failed > 0 ? styles::YELLOW : styles::GREEN);
}

// What the operator reads of a failure that stopped every channel.
std::exception_ptr explained(const std::exception_ptr& failure) {
    if (token_refused(failure))
        return std::make_exception_ptr(std::runtime_error(
            "the Corvane token was refused (" + failure_text(failure) +
            "); nothing more was sent. Check it with menu entry 6, then run this entry again to go on."));
    return failure;
}

}  // namespace

net::awaitable<void> MigrationCLI::migrate_server_history() {
    console.blank_line();
    console.print("Server History Migration", styles::BOLD);
    if (!tokens_valid) {
        console.print("Error: You must have a valid configuration (Option 6) to migrate messages.", styles::BOLD_RED);
        co_return;
    }
    ScreenRun screen;
    screen.connecting = "Fetching Discord channels...";
    screen.failed = "Server history migration stopped: ";
    screen.failed_before_copy = "Server history migration failed: ";
    auto body = [this](ScreenSteps& steps) -> net::awaitable<void> { co_await server_history_steps(steps); };
    co_await run_screen(std::move(screen), body);
}

net::awaitable<void> MigrationCLI::server_history_steps(ScreenSteps& steps) {
    std::vector<discord::Channel> sources;
    sources = co_await engine->discord_reader.get_channels();
    co_await engine->sync_channel_state();
    Json targets;
    targets = co_await engine->corvane_writer.get_channels();
    steps.connected();
    const std::vector<PlanRow> rows = plan_rows(sources, targets, engine->state);
    if (rows.empty()) {
        console.print("No channels with message history found in the Discord server.", styles::YELLOW);
        co_return;
    }
    print_plan(console, rows);
    if (std::none_of(rows.begin(), rows.end(), [](const PlanRow& r) { return r.target_id.has_value(); })) co_return;

    console.blank_line();
    const auto chosen = ask_selection(console, rows);
    if (!chosen) co_return;

    std::vector<ScannedChannel> scanned;
    {
        ui::Progress progress(console, false);
        const int task = progress.add_task(Text("Scanning history...", styles::CYAN), std::nullopt);
        for (const auto number : *chosen) {
            const PlanRow& row = rows[number - 1];
            const std::string name = "#" + row.source.name;
            progress.update(task, {.description = Text("Scanning history... " + name, styles::CYAN)});
            MigrationEngine::CountProgress on_count = [&progress, task, name](int count) -> net::awaitable<void> {
                progress.update(task, {.description = Text("Scanning history... " + name + ": " +
                                                               std::to_string(count) + " messages", styles::CYAN)});
                co_return;
            };
            net::Contained<MigrationEngine::HistoryStats> outcome;
            outcome = co_await net::contained(steps.running(engine->analyze_channel_history(row.source.id, *row.target_id, on_count)));
            ScannedChannel channel{&row, {}, std::nullopt};
            if (outcome.failed()) channel.refused = failure_text(outcome.failure());
            else channel.left = std::move(outcome).value();
            scanned.push_back(std::move(channel));
        }
        progress.update(task, {.description = Text("Scanning history... done", styles::CYAN)});
    }
    print_server_estimates(console, scanned);

    std::vector<const ScannedChannel*> to_copy;
    long messages = 0;
    std::vector<long> per_channel;
    for (const auto& channel : scanned) {
        if (channel.refused || (channel.left.messages == 0 && channel.left.threads == 0)) continue;
        to_copy.push_back(&channel);
        messages += channel.left.messages;
        per_channel.push_back(channel.left.messages);
    }
    const bool any_refused = std::any_of(scanned.begin(), scanned.end(), [](const auto& c) { return c.refused; });
    if (to_copy.empty()) {
        console.blank_line();
        console.print("Nothing new to copy.", any_refused ? styles::YELLOW : styles::GREEN);
        co_return;
    }

    console.blank_line();
    std::vector<std::string> counts;
    for (std::size_t k = 1; k <= MAX_AT_ONCE; ++k) counts.push_back(std::to_string(k));
    const std::size_t at_once = std::stoul(ui::ask_choice(
        console, with_hint("Channels at the same time", "1-" + std::to_string(MAX_AT_ONCE)),
        {counts, DEFAULT_AT_ONCE, false}));

    const auto delay = std::chrono::duration_cast<std::chrono::seconds>(config.migration.rate_limit_delay);
    console.blank_line();
    console.print(Text("Estimated time: ").append(duration_text(estimate_copy_time(per_channel, delay, at_once)),
                                                  styles::BOLD_CYAN));
    console.print("The services' own rate limits may make it take longer.", styles::DIM);
    warn_unreadable_content(console, scanned);
    co_await warn_private_channels(console, *engine, scanned, targets);

    console.blank_line();
    const std::string question = "Start copying " + std::to_string(messages) + " messages from " +
                                 std::to_string(to_copy.size()) + " channels?";
    if (!ui::confirm(console, Text(question), false)) co_return;

    console.blank_line();
    console.print("Starting Migration...", styles::BOLD_GREEN);
    ServerHistoryReport report{utc_now(), {}, {}};
    for (const auto* channel : to_copy)
        report.channels.push_back({channel->row->source.name, channel->row->target_name, {}});
    for (const auto& channel : scanned)
        if (channel.refused) {
            ChannelHistoryOutcome refused{channel.row->source.name, channel.row->target_name, {}};
            refused.report.fail("channel #" + channel.row->source.name, *channel.refused);
            report.channels.push_back(std::move(refused));
        }

    net::Contained<void> copied;
    {
        ui::HistoryDashboard dashboard(console, messages);
        ScheduledJobs jobs;
        jobs.count = to_copy.size();
        jobs.limit = at_once;
        jobs.start = [&](std::size_t index) -> net::awaitable<void> {
            const ScannedChannel& channel = *to_copy[index];
            dashboard.channel_started(index, channel.row->source.name, channel.left.messages);
            MigrationEngine::MessagesDone on_messages = [&dashboard, index](int count) {
                dashboard.message_done(index, count);
            };
            [[maybe_unused]] int handled = 0;
            handled = co_await engine->copy_channel_history(channel.row->source.id, *channel.row->target_id,
                                                            report.channels[index].report, on_messages);
        };
        jobs.finished = [&](std::size_t index, const std::exception_ptr& failure) {
            dashboard.channel_finished(index);
            ChannelHistoryOutcome& outcome = report.channels[index];
            // Stopped with the others: not this channel's failure, and no end of its own.
            if (failure && (net::is_cancellation(failure) || MigrationEngine::stops_every_channel(failure))) return;
            if (failure) outcome.report.fail("channel #" + outcome.source_channel, failure_text(failure));
            print_channel_end(console, outcome);
        };
        jobs.fatal = [](const std::exception_ptr& failure) { return MigrationEngine::stops_every_channel(failure); };
        co_await engine->read_history_names();
        copied = co_await net::contained(steps.copy(run_jobs(std::move(jobs), engine->is_running)),
                                         net::Cancellation::CAPTURE);
    }

    report.ended_at = utc_now();
    engine->last_report = merged_report(report.channels);
    int failed = 0;
    for (const auto& channel : report.channels) failed += channel.report.failed();
    console.blank_line();
    std::string end = "Server history copied: " + std::to_string(engine->last_report.created) + " messages in " +
                      std::to_string(report.channels.size()) + " channels";
    if (failed > 0) end += ", " + std::to_string(failed) + " failed";
    console.print(end + ".", failed > 0 ? styles::BOLD_YELLOW : styles::BOLD_GREEN);
    print_outcomes(console, report.channels);
    const std::string markdown = server_history_markdown(report);
    const std::string_view pieces[] = {markdown};
    std::exception_ptr unwritten;
    try {
        write_file_atomically(REPORT_FILE, pieces);
    } catch (const std::exception&) {
        unwritten = std::current_exception();
    }
    if (unwritten) console.print("Could not write " + std::string(REPORT_FILE) + ": " + failure_text(unwritten), styles::YELLOW);
    else console.print("The full report is in " + std::string(REPORT_FILE) + ".", styles::DIM);
    if (copied.failed()) std::rethrow_exception(explained(copied.failure()));
}

}  // namespace gravlin
