/*
 * Builds the callbacks that turn engine events into updates of one progress task. Each factory
 * returns a coroutine lambda holding its own copies of the style and wording, so it can outlive
 * the adapter but not the display it points to. The coroutines never suspend: they update the task
 * and finish.
 */
#include "src/ui/progress_adapter.hpp"

#include <utility>

namespace gravlin {

using ui::Text;

ItemProgress ProgressAdapter::items(std::string prefix) const {
    // The coroutine reads these captures through the function object, which must therefore stay
    // alive until the coroutine has finished.
    return [progress = progress_, task = task_, style = style_, prefix = std::move(prefix)](
               std::string name, int current, int total) -> net::awaitable<void> {
        progress->update(task, {.total = total, .completed = current, .description = Text(prefix + name, style)});
        co_return;
    };
}

MigrationEngine::KindProgress ProgressAdapter::kinds(std::string verb) const {
    return [progress = progress_, task = task_, style = style_, verb = std::move(verb)](
               std::string name, std::string kind, int current, int total) -> net::awaitable<void> {
        progress->update(task,
                         {.total = total, .completed = current, .description = Text(verb + kind + ": " + name, style)});
        co_return;
    };
}

ChannelProgress ProgressAdapter::channels(std::string between, std::string usual_status) const {
    return [progress = progress_, task = task_, style = style_, between = std::move(between),
            usual_status = std::move(usual_status)](std::string name, std::string status, int current,
                                                    int total) -> net::awaitable<void> {
        const ui::Style& line_style = status == usual_status ? style : ui::styles::YELLOW;
        progress->update(task, {.total = total,
                                .completed = current,
                                .description = Text(status + between + name, line_style)});
        co_return;
    };
}

MigrationEngine::CountProgress ProgressAdapter::counts(std::string before, std::string after) const {
    return [progress = progress_, task = task_, style = style_, before = std::move(before),
            after = std::move(after)](int count) -> net::awaitable<void> {
        // Total and completed stay unset, so Progress::update keeps the bar as it was and changes
        // only the text.
        progress->update(task, {.description = Text(before + std::to_string(count) + after, style)});
        co_return;
    };
}

}  // namespace gravlin
