#pragma once
// What every copy screen shares: connect, run the screen's own steps, say in one red line what
// went wrong, show the copy's report, close the connections. A screen describes itself with a
// ScreenRun and hands MigrationCLI::run_screen its steps; the steps get a ScreenSteps to run
// the copy itself through. Loop thread only.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "net/async.hpp"
#include "src/core/engine.hpp"
#include "src/ui/console.hpp"

namespace gravlin {

namespace ui {
class Status;
}

// Which connections a screen holds: both services, or the writer alone.
enum class Connections { BOTH, CORVANE_ONLY };

struct ScreenRun {
    Connections connections = Connections::BOTH;
    // A yellow line printed after a blank line before connecting (empty: none).
    std::string announce;
    // A status line shown from before connecting until the steps call
    // ScreenSteps::connected() or end (empty: none).
    std::string connecting;
    // The red line's prefix for a failure once the copy began.
    std::string failed;
    // The red line's prefix for a failure before the copy began, a failed start included
    // (absent: `failed`).
    std::optional<std::string> failed_before_copy;
    // Whether the copy's report follows a copy that ended well, and one that failed part-way.
    // Back, or a failure before the copy began, never shows one.
    bool report_after_success = true;
    bool report_after_failure = true;
};

class ScreenSteps {
public:
    ScreenSteps(MigrationEngine& engine, ui::Console& console, const std::string& connecting);
    ~ScreenSteps();
    ScreenSteps(const ScreenSteps&) = delete;
    ScreenSteps& operator=(const ScreenSteps&) = delete;

    // Runs the copy itself under the run flag; from here on a failure still gets the report.
    template <class T>
    [[nodiscard]] net::awaitable<T> copy(net::awaitable<T> step) {
        copy_began_ = true;
        co_return co_await running(std::move(step));
    }
    // Runs `step` under the run flag (the engine's loops stop when it is cleared) without
    // counting it as the copy: a scan ahead of the question whether to copy.
    template <class T>
    [[nodiscard]] net::awaitable<T> running(net::awaitable<T> step) {
        engine_.is_running = true;
        net::Contained<T> outcome;
        outcome = co_await net::contained(std::move(step), net::Cancellation::CAPTURE);
        engine_.is_running = false;
        co_return std::move(outcome).value();
    }
    // Ends the connecting status line.
    void connected();
    [[nodiscard]] bool copy_began() const noexcept { return copy_began_; }

private:
    MigrationEngine& engine_;
    std::unique_ptr<ui::Status> connecting_;
    bool copy_began_ = false;
};

// A screen's own steps; the ScreenSteps lives in run_screen's frame, which awaits the steps.
using ScreenBody = std::function<net::awaitable<void>(ScreenSteps&)>;

}  // namespace gravlin
