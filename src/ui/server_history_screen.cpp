// Menu entry 8: copy the message history of every chosen channel, several channels at once.
#include <algorithm>
#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "src/core/channel_selection.hpp"
#include "src/core/history_estimate.hpp"
#include "src/core/server_history_plan.hpp"
#include "src/core/server_history_report.hpp"
#include "src/failure.hpp"
#include "src/json_text.hpp"
#include "src/ui/app.hpp"
#include "src/ui/history_checks.hpp"
#include "src/ui/history_dashboard.hpp"
#include "src/ui/progress.hpp"
#include "src/ui/progress_adapter.hpp"
#include "src/ui/prompt.hpp"
#include "src/ui/server_history_view.hpp"

namespace gravlin {

using ui::Text;
using Json = nlohmann::ordered_json;
namespace styles = ui::styles;

namespace {

// The prompt offers 1 up to this number, and the default below has to be one of those choices.
constexpr std::size_t MAX_AT_ONCE = 8;
constexpr const char* DEFAULT_AT_ONCE = "3";

Text with_hint(const std::string& question, const std::string& hint) {
    return Text(question + " [").append(hint, styles::BOLD_CYAN).append("]");
}

std::string utc_now() {
    return discord::format_utc_seconds(std::chrono::time_point_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now())) +
           " UTC";
}

// Why a group of chosen rows (1-based) that share a target is refused, naming each.
std::string shared_target_line(const std::vector<PlanRow>& rows, const std::vector<std::size_t>& group) {
    // For three rows the separators come out as ", " and then " and ": "#a (1), #b (2) and #c (3)
    // would all be copied into #x: choose one of them." The numbers are 1-based as in the printed
    // plan, hence the "- 1" on each lookup. The target's name is read from the first row, since
    // the whole group shares it.
    std::string line;
    for (std::size_t i = 0; i < group.size(); ++i) {
        if (i > 0) line += i + 1 == group.size() ? " and " : ", ";
        line += "#";
        line += rows[group[i] - 1].source.name + " (" + std::to_string(group[i]) + ")";
    }
    line += group.size() == 2 ? " would both" : " would all";
    line += " be copied into #" + rows[group.front() - 1].target_name + ": choose one of them.";
    return line;
}

// The chosen plan rows (1-based), or absent for Back. Rows that share a target are not taken
// together.
std::optional<std::vector<std::size_t>> ask_selection(ui::Console& console, const std::vector<PlanRow>& rows) {
    // One flag per plan row, in the same order, so the parser can tell a number without a target
    // from a usable one.
    std::vector<bool> has_target;
    for (const auto& row : rows) has_target.push_back(row.target_id.has_value());
    // Asks again until the answer is Back or a set of channels with distinct targets; every other
    // answer prints its reason and goes round once more.
    for (;;) {
        const std::string answer =
            ui::ask_text(console, with_hint("Channels to copy", "A/numbers/B"), {.default_value = "A"});
        const ChannelSelection selection = parse_channel_selection(answer, has_target);
        if (selection.kind == ChannelSelection::Kind::BACK) return std::nullopt;
        if (selection.kind == ChannelSelection::Kind::CHANNELS) {
            // A single shared target rejects the whole answer, not just the rows in conflict. Each
            // conflicting group gets its own line, so the operator can correct them all in one new
            // answer.
            const auto shared = shared_targets(rows, selection.channels);
            if (shared.empty()) return selection.channels;
            for (const auto& group : shared) console.print(shared_target_line(rows, group), styles::RED);
            continue;
        }
        // Rows without a target get advice on how to create one; any other unusable answer falls
        // to the parser's own problem text.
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

// The private-channel warning of the one-channel copy, one line per channel it concerns.
// `engine` is the caller's, alive across the call.
net::awaitable<void> warn_private_channels(ui::Console& console, MigrationEngine& engine,
                                              const std::vector<ScannedChannel>& scanned, const Json& targets) {
    // Set when the first channel is found that needs the warning, so the heading appears once and
    // not at all when no channel is concerned.
    bool header = false;
    for (const auto& channel : scanned) {
        if (channel.refused) continue;
        // Points into the caller's target list, which stays unchanged during the loop. A channel
        // whose target is not in the list gets no warning.
        const Json* target = nullptr;
        for (const auto& t : targets)
            if (t.is_object() && t.contains("id") && id_text(t["id"]) == *channel.row->target_id) target = &t;
        // A target already hidden from everyone exposes nothing, so it is skipped before the
        // source's permissions are looked up.
        if (!target || hidden_from_everyone(*target, engine.config.corvane_community_id)) continue;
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

// What the operator reads of a failure that stopped every channel.
std::exception_ptr explained(const std::exception_ptr& failure) {
    // The replacement is a std::runtime_error, which run_screen prints after the screen's
    // "stopped" prefix. Any other failure keeps its original exception, so run_screen can still
    // tell a cancellation from an error.
    if (token_refused(failure))
        return std::make_exception_ptr(std::runtime_error(
            "the Corvane token was refused (" + failure_text(failure) +
            "); nothing more was sent. Check it with menu entry 6, then run this entry again to go on."));
    return failure;
}

// Scans each chosen plan row (1-based) for what a copy still has to post; a channel whose
// scan fails is refused with the reason. The references are the caller's, alive across the call.
net::awaitable<std::vector<ScannedChannel>> scan_chosen(ui::Console& console, MigrationEngine& engine,
                                                        ScreenSteps& steps, const std::vector<PlanRow>& rows,
                                                        const std::vector<std::size_t>& chosen) {
    // The result has one entry per chosen number, in the order given, refused channels included,
    // so later tables can still name them.
    std::vector<ScannedChannel> scanned;
    ui::Progress progress(console, false);
    // One progress task serves all the channels; its description is rewritten for each, with no
    // total because the number of messages is not known before the scan.
    const int task = progress.add_task(Text("Scanning history...", styles::CYAN), std::nullopt);
    for (const auto number : chosen) {
        const PlanRow& row = rows[number - 1];
        const std::string name = "#" + row.source.name;
        progress.update(task, {.description = Text("Scanning history... " + name, styles::CYAN)});
        const MigrationEngine::CountProgress on_count =
            ProgressAdapter(progress, task, styles::CYAN).counts("Scanning history... " + name + ": ", " messages");
        net::Contained<MigrationEngine::HistoryStats> outcome;
        // The scan goes through steps.running and not steps.copy: the engine gets its run flag,
        // but a later failure still counts as one before the copy and shows no report. The chosen
        // row must have a target, as target_id is dereferenced unchecked.
        outcome = co_await net::contained(
            steps.running(engine.analyze_channel_history(row.source.id, *row.target_id, on_count)));
        // Keeps a pointer into rows, so that vector must neither be resized nor destroyed while
        // the scanned channels are in use.
        ScannedChannel channel{&row, {}, std::nullopt};
        if (outcome.failed()) channel.refused = failure_text(outcome.failure());
        else channel.left = std::move(outcome).value();
        scanned.push_back(std::move(channel));
    }
    progress.update(task, {.description = Text("Scanning history... done", styles::CYAN)});
    co_return scanned;
}

// Asks whether the private threads the scan left out are copied too; when they are, the
// channels that have any are scanned again with them and the estimates shown anew. The
// references are the caller's, alive across the call.
net::awaitable<void> offer_private_threads(ui::Console& console, MigrationEngine& engine, ScreenSteps& steps,
                                           const std::vector<PlanRow>& rows, std::vector<ScannedChannel>& scanned) {
    // Totals the private threads for the question and collects the channels to scan again.
    // Channels with 2, 0 and 3 private threads give a count of 5 and two channels to rescan.
    int count = 0;
    std::vector<std::size_t> again;  // plan numbers
    for (const auto& channel : scanned) {
        if (channel.refused || channel.left.private_threads == 0) continue;
        count += channel.left.private_threads;
        // Turns the row pointer back into its plan number: the third row lies at offset 2 and
        // gives 3. This works only while the scanned channels point into this same vector.
        again.push_back(static_cast<std::size_t>(channel.row - rows.data()) + 1);
    }
    if (count == 0 || !ask_private_threads(console, count)) co_return;
    // Set before the second scan so that its counts include the private threads; it stays set for
    // the copy that follows.
    engine.copy_private_threads = true;
    std::vector<ScannedChannel> rescanned;
    rescanned = co_await scan_chosen(console, engine, steps, rows, again);
    // Both scans point into the same plan rows, so equal pointers mean the same channel. The new
    // result takes the old one's place and the order is kept. If the second scan failed, the
    // channel becomes a refused one, even though its first scan succeeded.
    for (auto& channel : rescanned)
        for (auto& old : scanned)
            if (old.row == channel.row) {
                old = std::move(channel);
                break;
            }
    print_server_estimates(console, scanned);
}

// The copy of the selected channels, `at_once` at a time, under the live dashboard; then its
// closing line, each channel's outcome and the report file. A failure that stopped every
// channel passes, explained. The references are the caller's, alive across the call.
net::awaitable<void> copy_chosen(ui::Console& console, MigrationEngine& engine, ScreenSteps& steps,
                                 const std::vector<ScannedChannel>& scanned, const CopySelection& selection,
                                 std::size_t at_once) {
    console.blank_line();
    console.print("Starting Migration...", styles::BOLD_GREEN);
    // Every chosen channel, in the plan's order: one with nothing left shows as such.
    ServerHistoryReport report{utc_now(), {}, starting_outcomes(scanned)};

    // Declared outside the block so the outcome outlives the dashboard, which has to be gone
    // before the closing lines are printed.
    net::Contained<void> copied;
    {
        ui::HistoryDashboard dashboard(console, selection.messages);
        MigrationEngine::ServerCopyWatch watch;
        // The index counts jobs, not channels. A job's outcome field is the position of its
        // channel in scanned and also in report.channels, so those two must stay in the same
        // order. If the first chosen channel has no job, job 0 can belong to channel 1.
        watch.started = [&](std::size_t index) {
            const ScannedChannel& channel = scanned[selection.jobs[index].outcome];
            dashboard.channel_started(index, channel.row->source.name, channel.left.messages);
        };
        watch.messages_done = [&dashboard](std::size_t index, int count) { dashboard.message_done(index, count); };
        // The dashboard drops the channel in either case, but the end line is printed only when
        // own_end is set.
        watch.ended = [&](std::size_t index, bool own_end) {
            dashboard.channel_finished(index);
            if (own_end) print_channel_end(console, report.channels[selection.jobs[index].outcome]);
        };
        // Runs before steps.copy, so a failure here leaves at once with the "failed" prefix,
        // without outcomes or a report file.
        co_await engine.read_history_names();
        // Failures and cancellations are held back here, so the closing table and the report file
        // also cover a copy that stopped part-way. The failure is thrown again as the last step.
        copied = co_await net::contained(
            steps.copy(engine.copy_server_history(selection.jobs, at_once, report, std::move(watch))),
            net::Cancellation::CAPTURE);
    }

    report.ended_at = utc_now();
    // run_screen shows engine.last_report after the steps end, so the merged report has to be in
    // place before the failure is thrown again below.
    engine.last_report = merged_report(report.channels);
    // The colour and the failed count cover all the channels: 2 failures in one and 1 in another
    // end the line with ", 3 failed" in yellow.
    int failed = 0;
    for (const auto& channel : report.channels) failed += channel.report.failed();
    console.blank_line();
    std::string end = "Server history copied: " + std::to_string(engine.last_report.created) + " messages in " +
                      std::to_string(selection.jobs.size()) + " channels";
    if (failed > 0) end += ", " + std::to_string(failed) + " failed";
    console.print(end + ".", failed > 0 ? styles::BOLD_YELLOW : styles::BOLD_GREEN);
    print_outcomes(console, report.channels);
    write_report_file(console, report);
    if (copied.failed()) std::rethrow_exception(explained(copied.failure()));
}

}  // namespace

net::awaitable<void> MigrationCLI::migrate_server_history() {
    console.blank_line();
    console.print("Server History Migration", styles::BOLD);
    // Checked before run_screen, so without a valid configuration no connection is opened.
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

// The steps run_screen awaits once connected: list the channels, plan, choose, scan, estimate,
// ask, copy. Returning early at any question is a normal end, and the connections are still closed
// by run_screen. The plan rows and scan results live in this frame, which outlasts the helpers
// that hold references and pointers to them.
net::awaitable<void> MigrationCLI::server_history_steps(ScreenSteps& steps) {
    std::vector<discord::Channel> sources;
    sources = co_await engine->discord_reader.get_channels();
    // The state is brought up to date before plan_rows reads it to build the plan.
    co_await engine->sync_channel_state();
    Json targets;
    targets = co_await engine->corvane_writer.get_channels();
    // Ends the "Fetching" status line before the plan and the prompts are printed.
    steps.connected();
    const std::vector<PlanRow> rows = plan_rows(sources, targets, engine->state);
    if (rows.empty()) {
        console.print("No channels with message history found in the Discord server.", styles::YELLOW);
        co_return;
    }
    print_plan(console, rows);
    // With no target at all there is nothing to choose; print_plan has already told the operator
    // to copy the structure first.
    if (std::none_of(rows.begin(), rows.end(), [](const PlanRow& r) { return r.target_id.has_value(); })) co_return;

    console.blank_line();
    const auto chosen = ask_selection(console, rows);
    if (!chosen) co_return;

    // The flag lives on the engine, so a yes from an earlier run would otherwise carry over into
    // this scan.
    engine->copy_private_threads = false;
    std::vector<ScannedChannel> scanned;
    scanned = co_await scan_chosen(console, *engine, steps, rows, *chosen);
    print_server_estimates(console, scanned);
    co_await offer_private_threads(console, *engine, steps, rows, scanned);

    const CopySelection selection = select_for_copy(scanned);
    // Reached when nothing is left to post or when the channels were refused; yellow marks that a
    // refusal was among the reasons.
    if (selection.jobs.empty()) {
        console.blank_line();
        console.print("Nothing new to copy.", selection.any_refused ? styles::YELLOW : styles::GREEN);
        co_return;
    }

    console.blank_line();
    std::vector<std::string> counts;
    for (std::size_t k = 1; k <= MAX_AT_ONCE; ++k) counts.push_back(std::to_string(k));
    // The choices are the strings "1" to "8", which is why the answer is converted without a check
    // of its own.
    const std::size_t at_once = std::stoul(ui::ask_choice(
        console, with_hint("Channels at the same time", "1-" + std::to_string(MAX_AT_ONCE)),
        {counts, DEFAULT_AT_ONCE, false}));

    // Whole seconds only, and only for the estimate: a delay of 1.5 seconds counts as 1 here.
    const auto delay = std::chrono::duration_cast<std::chrono::seconds>(config.migration.rate_limit_delay);
    console.blank_line();
    console.print(Text("Estimated time: ").append(duration_text(estimate_copy_time(selection.per_channel, delay, at_once)),
                                                  styles::BOLD_CYAN));
    console.print("The services' own rate limits may make it take longer.", styles::DIM);
    // Both warnings come before the final question, so the operator can still decline because of
    // them.
    warn_unreadable_content(console, scanned);
    co_await warn_private_channels(console, *engine, scanned, targets);

    console.blank_line();
    const std::string question = "Start copying " + std::to_string(selection.messages) + " messages from " +
                                 std::to_string(selection.jobs.size()) + " channels?";
    // Answering no returns before steps.copy was called, so run_screen shows no report.
    if (!ui::confirm(console, Text(question), false)) co_return;

    co_await copy_chosen(console, *engine, steps, scanned, selection, at_once);
}

}  // namespace gravlin
