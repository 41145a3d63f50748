#pragma once
// The end of every copy screen: what the copy did (src/core/copy_report.hpp) in a few lines
// under the screen's own closing line, and the whole of it in the log. Loop thread only.
#include <cstddef>

#include "src/core/copy_report.hpp"
#include "src/ui/console.hpp"

namespace gravlin::ui {

// A long list would push the counts off the screen; the log keeps the rest.
inline constexpr std::size_t REPORT_SHOWN_FAILURES = 20;

// "Summary: <counts>.", then, when items were created in part, a yellow line saying how many
// and each (item: what it lacks); when something failed, a yellow line saying how many items were
// not copied followed by the first REPORT_SHOWN_FAILURES of them (item: reason) and a line
// for the rest. Logs the report (CopyReport::log).
void show_report(Console& console, const CopyReport& report);

}  // namespace gravlin::ui
