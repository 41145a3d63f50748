#include "src/core/server_history_report.hpp"

#include <fmt/format.h>

#include "net/log.hpp"

namespace gravlin {
namespace {

// One table cell or list item on one line: a bar, a backslash or a line break would end it.
// The text is the services' (a reason, a name): no secret, and nothing that `cat` would run as
// a terminal escape or that would turn the line around.
std::string markdown_cell(const std::string& raw) {
    std::string text = raw;
    for (char& c : text)
        if (c == '\n' || c == '\r' || c == '\t') c = ' ';
    text = net::log::escape_controls(net::log::redact(std::move(text)));
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        if (c == '|' || c == '\\' || c == '`' || c == '*' || c == '_' || c == '<' || c == '[') out += '\\';
        out += c;
    }
    return out;
}

}  // namespace

std::string server_history_markdown(const ServerHistoryReport& report) {
    int copied = 0;
    int skipped = 0;
    int failed = 0;
    for (const auto& channel : report.channels) {
        copied += channel.report.created;
        skipped += channel.report.skipped;
        failed += channel.report.failed();
    }
    std::string out = "# Server history migration\n\n";
    out += fmt::format("- Started: {}\n- Ended: {}\n- Channels: {}\n- Messages copied: {}, skipped: {}, failed: {}\n\n",
                       markdown_cell(report.started_at), markdown_cell(report.ended_at), report.channels.size(), copied,
                       skipped, failed);
    out += "| Source Channel | Target Channel | Copied | Skipped | Failed |\n|---|---|---:|---:|---:|\n";
    for (const auto& channel : report.channels)
        out += fmt::format("| #{} | #{} | {} | {} | {} |\n", markdown_cell(channel.source_channel),
                           markdown_cell(channel.target_channel), channel.report.created, channel.report.skipped,
                           channel.report.failed());
    out += "\n## Failures\n\n";
    if (failed == 0) out += "None.\n";
    for (const auto& channel : report.channels)
        for (const auto& failure : channel.report.failures)
            out += fmt::format("- #{}: {}: {}\n", markdown_cell(channel.source_channel), markdown_cell(failure.item),
                               markdown_cell(failure.reason));
    // Posted but not whole (a file left out): only when there is one, the list is rare.
    std::string partial;
    for (const auto& channel : report.channels)
        for (const auto& part : channel.report.partial)
            partial += fmt::format("- #{}: {}: {}\n", markdown_cell(channel.source_channel), markdown_cell(part.item),
                                   markdown_cell(part.reason));
    if (!partial.empty()) out += "\n## Copied in part\n\n" + partial;
    return out;
}

}  // namespace gravlin
