/*
 * Takes a copy screen from connecting to closing: the start and the screen's steps run as one
 * contained task, after which the failure line and the report are printed and the connections
 * closed. ScreenSteps is shared between run_screen and the steps, and its copy_began flag picks
 * the failure prefix and decides whether a report may follow. A failure printed here ends here;
 * other failures are thrown again once the connections are closed.
 */
#include "src/ui/screen_run.hpp"

#include "src/failure.hpp"
#include "src/ui/app.hpp"
#include "src/ui/progress.hpp"
#include "src/ui/report_view.hpp"

namespace gravlin {

namespace styles = ui::styles;

ScreenSteps::ScreenSteps(MigrationEngine& engine, ui::Console& console, const std::string& connecting)
    : engine_(engine) {
    if (!connecting.empty()) connecting_ = std::make_unique<ui::Status>(console, ui::Text(connecting, styles::YELLOW));
}

// Defined here because ui::Status is only declared in the header, and unique_ptr needs the
// complete type to delete it.
ScreenSteps::~ScreenSteps() = default;

void ScreenSteps::connected() { connecting_.reset(); }

namespace {

// Only the tool's own failures get the red line: end of input (not a std::exception) and a
// cancellation go on to the menu and the entry point.
bool reported(const net::Contained<void>& outcome) {
    if (!outcome.failed() || outcome.cancelled()) return false;
    try {
        std::rethrow_exception(outcome.failure());
    } catch (const std::exception&) {
        return true;
    } catch (...) {
        return false;
    }
}

}  // namespace

net::awaitable<void> MigrationCLI::start_and_run(Connections which, ScreenBody body, ScreenSteps& steps) {
    if (which == Connections::BOTH)
        co_await engine->start_connections();
    else
        co_await engine->start_corvane_only();
    // The body is a by-value parameter, so this frame keeps the closure and its captures alive
    // while the steps run.
    co_await body(steps);
}

net::awaitable<void> MigrationCLI::run_screen(ScreenRun screen, ScreenBody body) {
    if (!screen.announce.empty()) {
        console.blank_line();
        console.print(screen.announce, styles::YELLOW);
    }
    ScreenSteps steps(*engine, console, screen.connecting);
    net::Contained<void> outcome;
    // A cancellation is captured too; otherwise it would leave this function before the closing
    // calls below.
    outcome = co_await net::contained(start_and_run(screen.connections, std::move(body), steps),
                                      net::Cancellation::CAPTURE);
    steps.connected();
    const bool failed_here = reported(outcome);
    if (failed_here) {
        const std::string& prefix =
            steps.copy_began() ? screen.failed : screen.failed_before_copy.value_or(screen.failed);
        console.print(prefix + failure_text(outcome.failure()), styles::BOLD_RED);
    }
    // After a failure the report needs both a printed red line and report_after_failure, so a
    // cancellation part-way through the copy shows none.
    const bool report = steps.copy_began() && (outcome.failed() ? failed_here && screen.report_after_failure
                                                                 : screen.report_after_success);
    if (report) ui::show_report(console, engine->last_report);

    // On every way out (success, Back, a failure, end of input, a cancellation).
    engine->is_running = false;
    if (screen.connections == Connections::BOTH)
        co_await engine->close_connections();
    else
        co_await engine->close_corvane_only();
    if (!failed_here) outcome.rethrow_if_failed();
}

}  // namespace gravlin
