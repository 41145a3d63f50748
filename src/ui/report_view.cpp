/*
 * Writes a finished copy's report to the log first and then prints it to the console in a fixed
 * order: counts, items copied in part, failures. Items copied in part are listed in full, while
 * the failure list is capped.
 */
#include "src/ui/report_view.hpp"

#include <algorithm>

namespace gravlin::ui {

void show_report(Console& console, const CopyReport& report) {
    report.log();
    console.print(Text("Summary: " + report.counts() + "."));
    if (!report.partial.empty()) {
        console.print(std::to_string(report.partial.size()) + " item(s) copied in part:", styles::YELLOW);
        for (const auto& part : report.partial)
            console.print(Text("  - ").append(part.item, styles::BOLD).append(": ").append(part.reason));
    }
    if (report.failures.empty()) return;

    console.print(std::to_string(report.failed()) + " item(s) could not be copied:", styles::YELLOW);
    // With 25 failures and a cap of 20, the loop prints 20 and the closing line says 5 more; with
    // 20 or fewer there is no closing line.
    const std::size_t shown = std::min(report.failures.size(), REPORT_SHOWN_FAILURES);
    for (std::size_t i = 0; i < shown; ++i) {
        const auto& failure = report.failures[i];
        // Both parts come from outside (source names, service texts): spans keep them printable.
        console.print(Text("  - ").append(failure.item, styles::BOLD).append(": ").append(failure.reason));
    }
    if (report.failures.size() > shown)
        console.print(Text("  ... and " + std::to_string(report.failures.size() - shown) + " more (see migration.log)"));
}

}  // namespace gravlin::ui
