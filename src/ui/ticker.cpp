/*
 * Redraws the live line from a spawned task that checks `running` between sleeps. The task holds
 * its own shared_ptr, so stop() can clear the flag, cancel and let go without waiting for it to
 * end.
 */
#include "src/ui/ticker.hpp"

namespace gravlin::ui::detail {
namespace {

net::awaitable<void> redraw_until_stopped(std::shared_ptr<Ticker> self) {
    while (self->running) {
        self->console->redraw_live();
        co_await net::sleep(net::Duration(0.1));
    }
}

}  // namespace

std::shared_ptr<Ticker> Ticker::start(Console& console) {
    if (!console.terminal()) return nullptr;
    auto t = std::make_shared<Ticker>();
    t->console = &console;
    t->task = net::Task<void>::spawn(redraw_until_stopped(t));
    return t;
}

void Ticker::stop(std::shared_ptr<Ticker>& t) {
    if (!t) return;
    t->running = false;
    t->task.cancel();
    t.reset();
}

}  // namespace gravlin::ui::detail
