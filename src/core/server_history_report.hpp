#pragma once
// What a whole-server history copy did, per channel, and its Markdown form: the file
// `migration-report.md` that the operator keeps, shares or reads after the terminal is gone.
// Plain values and a pure function; any thread.
#include <string>
#include <vector>

#include "src/core/copy_report.hpp"

namespace gravlin {

struct ChannelHistoryOutcome {
    std::string source_channel;  // the source channel's name
    std::string target_channel;  // the mapped target channel's name
    CopyReport report;           // this channel's counts and failures
};

struct ServerHistoryReport {
    std::string started_at;  // UTC, as the screen shows times
    std::string ended_at;
    std::vector<ChannelHistoryOutcome> channels;
};

// The run's times, the per-channel table (Source Channel, Target Channel, Copied, Skipped,
// Failed) and every failure named with its channel. Cell text is escaped so that a name or a
// service's reason cannot break the table.
std::string server_history_markdown(const ServerHistoryReport& report);

}  // namespace gravlin
