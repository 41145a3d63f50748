#include "app/logging_setup.hpp"

#include <memory>

#include "net/log.hpp"
#include "src/config.hpp"
#include "src/ui/console.hpp"
#include "src/ui/console_log_sink.hpp"

namespace gravlin::app {

void setup_logging() {
    auto level = net::log::Level::INFO;
    try {
        auto config = load_config(ui::Console::standard());
        if (auto parsed = net::log::parse_level(config.migration.log_level)) level = *parsed;
    } catch (...) {
        // The console loads the configuration again and reports the failure itself.
    }
    net::log::set_threshold(level);
    try {
        net::log::add_sink(net::log::file_sink("migration.log"));
    } catch (...) {
        // An unwritable folder costs the log file, not the session.
    }
    if (level == net::log::Level::DEBUG)
        net::log::add_sink(std::make_shared<ui::ConsoleLogSink>(ui::Console::standard()));
}

}  // namespace gravlin::app
