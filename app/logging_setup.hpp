#pragma once
// Process-wide logging from config.yaml's log_level: the threshold, migration.log (appended),
// and standard output as well at DEBUG, through the process console so that log lines and live
// displays do not tear each other apart. Main thread, once, before anything logs.
namespace gravlin::app {

void setup_logging();

}  // namespace gravlin::app
