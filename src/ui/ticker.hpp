#pragma once
// The redraw timer of the console's live displays (progress, status, dashboard): on a terminal
// it redraws the live line every tenth of a second until stopped; elsewhere there is none.
// Loop thread only.
#include <memory>

#include "net/async.hpp"
#include "src/ui/console.hpp"

namespace gravlin::ui::detail {

// Shared with its task, so the task may end after the display that started it.
struct Ticker {
    Console* console = nullptr;
    bool running = true;
    net::Task<void> task;

    // Null when the console is no terminal.
    static std::shared_ptr<Ticker> start(Console& console);
    // Stops and forgets `t`; nothing when it is null.
    static void stop(std::shared_ptr<Ticker>& t);
};

}  // namespace gravlin::ui::detail
