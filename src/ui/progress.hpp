#pragma once
// Live displays: a status spinner shown while a named step runs, and a progress display (spinner,
// description, bar, percentage; a bar-less variant; an undetermined total shows a moving pulse).
// On a terminal a timer on the loop redraws them; elsewhere they print once (a spinner its text
// when it starts, a progress display its final state when it stops). Loop thread only; both
// borrow the Console, which must outlive them.
#include <memory>
#include <optional>
#include <vector>

#include "src/ui/console.hpp"

namespace gravlin::ui {

namespace detail {
struct Ticker;
}

class Status : public LiveLine {
public:
    Status(Console& console, Text text);
    ~Status() override;
    Status(const Status&) = delete;
    Status& operator=(const Status&) = delete;

    void update(Text text);
    [[nodiscard]] Text live_text() const override;

private:
    Console& console_;
    Text text_;
    std::shared_ptr<detail::Ticker> ticker_;
};

struct ProgressTask {
    Text description;
    std::optional<double> total;  // absent: undetermined
    double completed = 0;
};

class Progress : public LiveLine {
public:
    struct Update {
        std::optional<double> total = std::nullopt;
        std::optional<double> completed = std::nullopt;
        std::optional<Text> description = std::nullopt;
    };

    explicit Progress(Console& console, bool show_bar = true);
    ~Progress() override;  // stops
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    int add_task(Text description, std::optional<double> total = 100.0);
    void update(int task, const Update& update);
    // Ends the display; its last state stays on screen. Idempotent.
    void stop();

    [[nodiscard]] const ProgressTask& task(int id) const { return tasks_.at(static_cast<std::size_t>(id)); }
    // The line of the last task (the one shown live).
    [[nodiscard]] Text live_text() const override;
    [[nodiscard]] Text render_task(const ProgressTask& task) const;

private:
    Console& console_;
    bool show_bar_;
    bool stopped_ = false;
    std::vector<ProgressTask> tasks_;
    std::shared_ptr<detail::Ticker> ticker_;
};

}  // namespace gravlin::ui
