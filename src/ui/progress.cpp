/*
 * Draws status lines and progress bars on the console. On a terminal both displays register as the
 * live line and hold a ticker; elsewhere they only print. Spinner and pulse are worked out from
 * the clock at each drawing, so an extra redraw never makes them jump ahead.
 */
#include "src/ui/progress.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cmath>

#include "net/async.hpp"
#include "net/clock.hpp"
#include "src/ui/ticker.hpp"

namespace gravlin::ui {
namespace {

constexpr const char* FRAMES[] = {"⠋", "⠙", "⠹", "⠸", "⠼", "⠴", "⠦", "⠧", "⠇", "⠏"};
constexpr int BAR_WIDTH = 40;
constexpr auto FRAME_TIME = std::chrono::milliseconds(80);

long ticks() {
    return static_cast<long>(net::Clock::now().time_since_epoch() / FRAME_TIME);
}

// The 10 must match the length of FRAMES; at 80 ms a frame, one turn takes 800 ms.
Text spinner() { return Text(FRAMES[ticks() % 10], styles::GREEN); }

}  // namespace


Status::Status(Console& console, Text text) : console_(console), text_(std::move(text)) {
    if (!console_.terminal()) {
        console_.print(text_);
        return;
    }
    console_.set_live(this);
    ticker_ = detail::Ticker::start(console_);
}

Status::~Status() {
    detail::Ticker::stop(ticker_);
    console_.clear_live(this);
}

void Status::update(Text text) {
    text_ = std::move(text);
    if (console_.terminal()) console_.redraw_live();
}

Text Status::live_text() const {
    Text t = spinner();
    t.append(" ");
    t.append(text_);
    return t;
}

Progress::Progress(Console& console, bool show_bar) : console_(console), show_bar_(show_bar) {
    if (console_.terminal()) {
        console_.set_live(this);
        ticker_ = detail::Ticker::start(console_);
    }
}

Progress::~Progress() { stop(); }

int Progress::add_task(Text description, std::optional<double> total) {
    tasks_.push_back({std::move(description), total, 0});
    if (console_.terminal() && !stopped_) console_.redraw_live();
    return static_cast<int>(tasks_.size()) - 1;
}

// Fields left empty keep the task's old values. Nothing is drawn here; the change shows at the
// next redraw.
void Progress::update(int id, const Update& u) {
    auto& t = tasks_.at(static_cast<std::size_t>(id));
    if (u.total) t.total = u.total;
    if (u.completed) t.completed = *u.completed;
    if (u.description) t.description = *u.description;
}

void Progress::stop() {
    if (stopped_) return;
    // Set before the tasks are rendered, since render_task reads it to swap the spinner for a tick
    // and drop the pulse.
    stopped_ = true;
    detail::Ticker::stop(ticker_);
    console_.clear_live(this);
    for (const auto& t : tasks_) console_.print(render_task(t));
}

Text Progress::live_text() const {
    if (tasks_.empty()) return spinner();
    return render_task(tasks_.back());
}

Text Progress::render_task(const ProgressTask& task) const {
    Text t = stopped_ ? Text("✓", styles::GREEN) : spinner();
    t.append(" ");
    t.append(task.description);
    if (!show_bar_) return t;
    t.append(" ");
    if (task.total) {
        // With 30 of 120 done the fraction is 0.25, so 10 of 40 cells are filled and the label
        // reads 25%. A total of zero gives 0% instead of a division by zero.
        double fraction = *task.total > 0 ? std::clamp(task.completed / *task.total, 0.0, 1.0) : 0.0;
        int filled = static_cast<int>(std::lround(fraction * BAR_WIDTH));
        t.append(repeat("━", filled), styles::CORVANE);
        t.append(repeat("━", BAR_WIDTH - filled), styles::DIM);
        t.append(fmt::format(" {:>3.0f}%", fraction * 100), styles::BOLD_CORVANE);
    } else {
        // No fill level to show: a short pulse runs along the bar while work goes on.
        constexpr int PULSE = 8;
        // Runs from -8 to 39, so the pulse slides in at the left and out at the right: at -8 no
        // cell is lit, at 39 only the last.
        int at = static_cast<int>(ticks() % (BAR_WIDTH + PULSE)) - PULSE;
        for (int i = 0; i < BAR_WIDTH; ++i)
            t.append("━", i >= at && i < at + PULSE && !stopped_ ? styles::CORVANE : styles::DIM);
    }
    return t;
}

}  // namespace gravlin::ui
