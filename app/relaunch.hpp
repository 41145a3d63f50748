#pragma once
// Re-launches the tool inside a terminal window when it was started with neither standard
// input nor standard output on a terminal (e.g. from a file manager). Main thread, before
// anything else runs.
namespace gravlin::app {

// Returns when there is nothing to do or no terminal could be started; otherwise starts a
// terminal running a fresh copy (CORVANE_GRAVLIN_RELAUNCHED=1) and ends this process with 0.
void relaunch_in_terminal(int argc, char** argv);

// Appends one line to /tmp/gravlin_terminal_debug.log, refusing to follow a symbolic link and
// creating the file private to the user; a failed write is ignored.
void append_debug_log(const char* line);

}  // namespace gravlin::app
