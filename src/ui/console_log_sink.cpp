#include "src/ui/console_log_sink.hpp"

namespace gravlin::ui {

void ConsoleLogSink::write(const net::log::Record& record) {
    // Unstyled even on a colour terminal: the lines must read the same as in migration.log.
    // A record that holds line feeds (a failure trace) keeps its lines, as in migration.log.
    console_.print_lines(Text(net::log::format_line(record)).wrap(1 << 30));
}

}  // namespace gravlin::ui
