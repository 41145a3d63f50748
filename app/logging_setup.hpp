#pragma once
// Process-wide logging from config.yaml's log_level: the threshold, migration.log (appended),
// and standard output as well at DEBUG. Main thread, once, before anything logs.
namespace gravlin::app {

void setup_logging();

}  // namespace gravlin::app
