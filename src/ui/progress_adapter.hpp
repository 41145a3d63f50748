#pragma once
// The engine's progress callbacks, drawn on one task of a progress display: each screen says
// only how an item's line reads, and every callback updates the task the same way (the bar to
// current of total where the engine counts items, the line alone where it only counts
// messages). Loop thread only; borrows the display, which must outlive every callback made.
#include <string>

#include "src/core/engine.hpp"
#include "src/ui/progress.hpp"

namespace gravlin {

class ProgressAdapter {
public:
    // `style` colours each item's line.
    ProgressAdapter(ui::Progress& progress, int task, ui::Style style) : progress_(&progress), task_(task), style_(style) {}

    // "<prefix><item>"
    [[nodiscard]] ItemProgress items(std::string prefix) const;
    // "<verb><kind>: <item>"
    [[nodiscard]] MigrationEngine::KindProgress kinds(std::string verb) const;
    // "<status><between><item>", in yellow for any status but `usual_status`: a skipped or
    // failed item stands out from the run of copied ones.
    [[nodiscard]] ChannelProgress channels(std::string between, std::string usual_status) const;
    // "<before><count><after>", without moving the bar: the total is not known.
    [[nodiscard]] MigrationEngine::CountProgress counts(std::string before, std::string after) const;

private:
    ui::Progress* progress_;
    int task_;
    ui::Style style_;
};

}  // namespace gravlin
