#include "src/ui/console_log_sink.hpp"

namespace gravlin::ui {

void ConsoleLogSink::write(const net::log::Record& record) {
    // Unstyled even on a colour terminal: the lines must read the same as in migration.log.
    console_.print(Text(net::log::format_line(record)));
}

}  // namespace gravlin::ui
