/*
 * Keeps the totals of a running history copy and turns them into the console's live line and the
 * channel rows below it. The copy reports starts, handled messages and finishes, which only change
 * counters; the text is built from them when the console asks for it. The constructor puts the
 * display up and stop() takes it down.
 */
#include "src/ui/history_dashboard.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cmath>

#include "src/core/history_estimate.hpp"
#include "src/ui/ticker.hpp"

namespace gravlin::ui {
namespace {

constexpr int DASHBOARD_BAR = 30;
constexpr net::Duration MINUTE{60.0};

}  // namespace

void RecentRate::add(net::Clock::time_point at) { times_.push_back(at); }

// Drops times a minute old or older from the front, which relies on add() being called in time
// order. 10 messages in the first 20 seconds give 10 * 60 / 20 = 30 per minute; from one minute
// on, the span stays 60.
double RecentRate::per_minute(net::Clock::time_point started, net::Clock::time_point now) {
    while (!times_.empty() && net::seconds_between(times_.front(), now) >= MINUTE.count()) times_.pop_front();
    const double span = std::min(net::seconds_between(started, now), MINUTE.count());
    if (span <= 0) return 0.0;
    return static_cast<double>(times_.size()) * MINUTE.count() / span;
}

Text dashboard_overall(long done, long total, double per_minute) {
    // A total of zero shows as a full bar, and a done count above the total is held at 100%. 50 of
    // 200 is 0.25, so 7.5 cells round to 8 bright and 22 dim.
    const double fraction = total > 0 ? std::clamp(static_cast<double>(done) / static_cast<double>(total), 0.0, 1.0) : 1.0;
    const int filled = static_cast<int>(std::lround(fraction * DASHBOARD_BAR));
    Text t;
    t.append(repeat("━", filled), styles::CORVANE);
    t.append(repeat("━", DASHBOARD_BAR - filled), styles::DIM);
    t.append(fmt::format(" {:>3.0f}%", fraction * 100), styles::BOLD_CORVANE);
    t.append(fmt::format("  {} / {} messages", done, total));
    const long per_minute_shown = std::lround(per_minute);
    if (per_minute_shown <= 0) return t;
    t.append(fmt::format(" · {} per minute", per_minute_shown), styles::DIM);
    // 150 messages left at 30 per minute is 150 * 60 / 30 = 300 seconds. The return above keeps a
    // rate that rounds to zero out of this division.
    const auto left = std::chrono::seconds(std::lround(static_cast<double>(std::max(total - done, 0L)) * 60.0 / per_minute));
    t.append(" · " + duration_text(left) + " left", styles::DIM);
    return t;
}

Text dashboard_channel(const std::string& name, long done, long total) {
    Text t("  #" + name);
    t.append(fmt::format("  {} / {}", done, total), styles::DIM);
    return t;
}

HistoryDashboard::HistoryDashboard(Console& console, long total)
    : console_(console), total_(total), started_(net::Clock::now()) {
    // This draws at once on a terminal and so calls live_text(); the counters and start time must
    // be set by then.
    console_.set_live(this);
    ticker_ = detail::Ticker::start(console_);
}

HistoryDashboard::~HistoryDashboard() { stop(); }

void HistoryDashboard::channel_started(std::size_t id, std::string name, long total) {
    running_[id] = Running{std::move(name), 0, total};
}

void HistoryDashboard::message_done(std::size_t id, long count) {
    // The overall count grows even when the channel has no row, for example after
    // channel_finished.
    done_ += count;
    const auto now = net::Clock::now();
    for (long i = 0; i < count; ++i) rate_.add(now);
    if (auto it = running_.find(id); it != running_.end()) it->second.done += count;
}

void HistoryDashboard::channel_finished(std::size_t id) { running_.erase(id); }

void HistoryDashboard::stop() {
    if (stopped_) return;
    stopped_ = true;
    // The ticker goes first, so it does not redraw a display that is being taken away.
    detail::Ticker::stop(ticker_);
    console_.clear_live(this);
}

Text HistoryDashboard::live_text() const { return dashboard_overall(done_, total_, rate_.per_minute(started_, net::Clock::now())); }

std::vector<Text> HistoryDashboard::rows_below() const {
    std::vector<Text> rows;
    for (const auto& [id, channel] : running_) rows.push_back(dashboard_channel(channel.name, channel.done, channel.total));
    return rows;
}

}  // namespace gravlin::ui
