#pragma once
// The tool's command line: --help and --version, answered before anything else runs (before a
// relaunch in a terminal window, before config.yaml is read or created), so that they work the
// same from a script, a pipe or a terminal. Main thread, once.
#include <optional>
#include <ostream>
#include <string>

namespace gravlin::app {

// What --help prints.
std::string usage_text();

// Without arguments: nullopt, and the tool starts as usual. Otherwise prints the answer (an
// unknown argument: "Unknown option: <arg>" and the usage on `err`) and returns the exit status.
std::optional<int> handle_arguments(int argc, char** argv, std::ostream& out, std::ostream& err);

}  // namespace gravlin::app
