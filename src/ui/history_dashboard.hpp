#pragma once
// The live display of a whole-server history copy: one overall line (bar, messages done of
// the total, messages per minute over the last minute, time left) and under it one row per
// running channel (name, done of its total). The copy tells it of each handled message; on a
// terminal a ticker redraws it, elsewhere it shows nothing live. Loop thread only; borrows the
// Console, which must outlive it.
#include <cstddef>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "net/clock.hpp"
#include "src/ui/console.hpp"

namespace gravlin::ui {

namespace detail {
struct Ticker;
}

// Messages handled within the last minute.
class RecentRate {
public:
    void add(net::Clock::time_point at);
    // Per minute over the last minute; a run younger than a minute counts at its rate so far.
    [[nodiscard]] double per_minute(net::Clock::time_point started, net::Clock::time_point now);

private:
    std::deque<net::Clock::time_point> times_;
};

// The overall line, from its numbers: "━━━━━━━━━━━━━━━━━━━━ 25%  50 / 200 messages ·
// 30 per minute · 5 min left". No rate yet: no time left either.
Text dashboard_overall(long done, long total, double per_minute);
// One running channel's row: "  #general  12 / 40".
Text dashboard_channel(const std::string& name, long done, long total);

class HistoryDashboard : public LiveLine {
public:
    HistoryDashboard(Console& console, long total);
    ~HistoryDashboard() override;  // stops
    HistoryDashboard(const HistoryDashboard&) = delete;
    HistoryDashboard& operator=(const HistoryDashboard&) = delete;

    // `id`: the caller's key of the channel (its place in the plan).
    void channel_started(std::size_t id, std::string name, long total);
    // `count` messages of channel `id` handled.
    void message_done(std::size_t id, long count = 1);
    void channel_finished(std::size_t id);
    // Takes the display off the screen. Idempotent.
    void stop();

    [[nodiscard]] Text live_text() const override;
    [[nodiscard]] std::vector<Text> rows_below() const override;

private:
    struct Running {
        std::string name;
        long done = 0;
        long total = 0;
    };
    Console& console_;
    long total_;
    long done_ = 0;
    net::Clock::time_point started_;
    mutable RecentRate rate_;
    std::map<std::size_t, Running> running_;
    bool stopped_ = false;
    std::shared_ptr<detail::Ticker> ticker_;
};

}  // namespace gravlin::ui
