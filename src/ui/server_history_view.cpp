/*
 * Turns the plan, the scan results and the copy outcomes into console tables and coloured lines,
 * and writes the run's report as a Markdown file. The print functions keep no state and change
 * none of their input, so each can be called again with newer data, as the estimates are after a
 * second scan. The merge function gathers the per-channel reports into a single one of the kind
 * the other copy screens show.
 */
#include "src/ui/server_history_view.hpp"

#include <algorithm>
#include <exception>
#include <string>
#include <string_view>

#include "src/atomic_file.hpp"
#include "src/ui/history_checks.hpp"
#include "src/ui/table.hpp"

namespace gravlin {

using ui::Text;
namespace styles = ui::styles;

namespace {

// Kept in the working folder beside config.yaml, where the operator finds it after the run.
constexpr const char* REPORT_FILE = "migration-report.md";

}  // namespace

void print_plan(ui::Console& console, const std::vector<PlanRow>& rows) {
    ui::Table table;
    table.title(Text("Server History Plan"))
        .header_style(styles::BOLD_CORVANE)
        .add_column({.header = "#", .align = Text::Align::RIGHT})
        .add_column({.header = "Source Channel"})
        .add_column({.header = "Target Channel"})
        .add_column({.header = "Last Copied"});
    // The number shown is the index plus one. The channel prompt takes these same numbers, so rows
    // must not be reordered between this table and the answer.
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const auto& row = rows[i];
        table.add_row({Text(std::to_string(i + 1)), Text("#" + row.source.name),
                       row.target_id ? Text("#" + row.target_name) : Text("Missing", styles::YELLOW),
                       Text(row.last_copied ? *row.last_copied + " UTC" : "-")});
    }
    console.blank_line();
    console.print_lines(table.render(console.width()));
    // Counted over the same rows as the table. One missing target gives "1 channel has no target
    // channel", two give "2 channels have no target channel".
    const auto missing = std::count_if(rows.begin(), rows.end(), [](const PlanRow& r) { return !r.target_id; });
    if (missing > 0)
        console.print(std::to_string(missing) + (missing == 1 ? " channel has" : " channels have") +
                          " no target channel and will not be copied: menu entry 1 copies the structure first.",
                      styles::YELLOW);
}


void print_server_estimates(ui::Console& console, const std::vector<ScannedChannel>& scanned) {
    ui::Table table;
    table.title(Text("Server History Estimates"))
        .header_style(styles::BOLD_CORVANE)
        .add_column({.header = "Source Channel"})
        .add_column({.header = "Messages", .align = Text::Align::RIGHT})
        .add_column({.header = "Threads", .align = Text::Align::RIGHT})
        .add_column({.header = "Attachments", .align = Text::Align::RIGHT});
    // Sums only the channels that could be scanned; refused ones have a row but add nothing.
    MigrationEngine::HistoryStats total;
    for (const auto& channel : scanned) {
        if (channel.refused) {
            // Only the first two cells are given, as there are no counts to show for this channel.
            table.add_row({Text("#" + channel.row->source.name), Text("refused", styles::YELLOW)});
            continue;
        }
        const auto& left = channel.left;
        table.add_row({Text("#" + channel.row->source.name), Text(std::to_string(left.messages)),
                       Text(std::to_string(left.threads)), Text(std::to_string(left.attachments))});
        total += left;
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
    // A separate pass, so these notes come after all the refusals. Once private threads have been
    // accepted and scanned again, the line depends on what the new scan still reports as left out.
    for (const auto& channel : scanned)
        if (!channel.refused && channel.left.private_threads > 0)
            console.print("#" + channel.row->source.name + ": " + private_threads_text(channel.left.private_threads) +
                              " not copied",
                          styles::YELLOW);
}

void warn_unreadable_content(ui::Console& console, const std::vector<ScannedChannel>& scanned) {
    bool header = false;
    for (const auto& channel : scanned) {
        // Refused channels are passed over first: they have no scan result, so their empty counts
        // say nothing about the content.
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


// Lists the outcomes it is given, in their order. A channel that had nothing left to copy
// therefore still gets a row, with the counts its report holds.
void print_outcomes(ui::Console& console, const std::vector<ChannelHistoryOutcome>& outcomes) {
    ui::Table table;
    table.header_style(styles::BOLD_CORVANE)
        .add_column({.header = "Source Channel"})
        .add_column({.header = "Target Channel"})
        .add_column({.header = "Copied", .align = Text::Align::RIGHT})
        .add_column({.header = "Skipped", .align = Text::Align::RIGHT})
        .add_column({.header = "Failed", .align = Text::Align::RIGHT});
    for (const auto& outcome : outcomes) {
        // The failed count is taken once and used for both the number and its colour; zero keeps
        // the default style.
        const int failed = outcome.report.failed();
        table.add_row({Text("#" + outcome.source_channel), Text("#" + outcome.target_channel),
                       Text(std::to_string(outcome.report.created)), Text(std::to_string(outcome.report.skipped)),
                       Text(std::to_string(failed), failed > 0 ? styles::YELLOW : ui::Style{})});
    }
    console.blank_line();
    console.print_lines(table.render(console.width()));
}

void write_report_file(ui::Console& console, const ServerHistoryReport& report) {
    const std::string markdown = server_history_markdown(report);
    // The writer takes a list of pieces, so the whole text is passed as a list of one. The view
    // refers to markdown, which must stay alive until the write is done.
    const std::string_view pieces[] = {markdown};
    // A failed save costs only the file: it becomes a yellow line and the caller carries on to its
    // own ending. Other exceptions are not caught here.
    try {
        write_file_atomically(REPORT_FILE, pieces);
    } catch (const SaveError& e) {
        console.print("Could not write " + std::string(REPORT_FILE) + ": " + e.what(), styles::YELLOW);
        return;
    }
    console.print("The full report is in " + std::string(REPORT_FILE) + ".", styles::DIM);
}

// Adds up the counts and joins the lists in channel order. Each item gets its channel in front, so
// "message 12" from general becomes "#general: message 12" and equal names from different channels
// stay distinct. The limit on failures shown on screen then applies to the joined list, not to
// each channel.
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

// Builds a line such as "#general: 40 copied, 2 failed" in yellow; without failures the second
// part is left out and the line is green.
void print_channel_end(ui::Console& console, const ChannelHistoryOutcome& outcome) {
    const int failed = outcome.report.failed();
    std::string line = "#" + outcome.source_channel + ": " + std::to_string(outcome.report.created) + " copied";
    if (failed > 0) line += ", " + std::to_string(failed) + " failed";
    console.print(line, failed > 0 ? styles::YELLOW : styles::GREEN);
}

}  // namespace gravlin
