#include "net/task_group.hpp"

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

namespace net {
namespace {

struct RunningJob {
    std::size_t index = 0;
    Task<> task;
};

struct EndedJob {
    std::size_t index = 0;
    std::exception_ptr failure;
};

// Shared with the job wrappers, which may end after the scheduler's frame has moved on.
struct JobEnds {
    Event changed;
    std::vector<EndedJob> ended;
};

// Records how the job ended and wakes the scheduler, whichever way it ends.
awaitable<void> reporting_end(awaitable<void> job, std::size_t index, std::shared_ptr<JobEnds> ends) {
    Contained<void> outcome;
    outcome = co_await contained(std::move(job), Cancellation::CAPTURE);
    ends->ended.push_back({index, outcome.failure()});
    ends->changed.set();
}

// Hands the ended jobs to the caller's callback; returns the first fatal failure among them.
std::exception_ptr collect_ended(TaskGroup& jobs, std::vector<RunningJob>& running, JobEnds& ends) {
    std::exception_ptr fatal;
    for (auto& end : std::exchange(ends.ended, {})) {
        std::erase_if(running, [&](const RunningJob& job) { return job.index == end.index; });
        if (jobs.finished) jobs.finished(end.index, end.failure);
        if (end.failure && !fatal && jobs.fatal && jobs.fatal(end.failure)) fatal = end.failure;
    }
    return fatal;
}

// The scheduling itself; every reference is run_task_group's frame's, which awaits this to its end.
awaitable<void> schedule(TaskGroup& jobs, const bool& keep_going, std::vector<RunningJob>& running,
                              std::shared_ptr<JobEnds> ends) {
    const std::size_t limit = std::max<std::size_t>(jobs.limit, 1);
    std::size_t next = 0;
    for (;;) {
        while (keep_going && next < jobs.count && running.size() < limit) {
            running.push_back({next, Task<>::spawn(reporting_end(jobs.start(next), next, ends))});
            ++next;
        }
        if (running.empty()) co_return;
        // Only a job's end changes anything; ends recorded before the clear are still in the list.
        if (ends->ended.empty()) {
            ends->changed.clear();
            co_await ends->changed.wait();
        }
        if (const auto fatal = collect_ended(jobs, running, *ends)) std::rethrow_exception(fatal);
    }
}

}  // namespace

awaitable<void> run_task_group(TaskGroup jobs, const bool& keep_going) {
    std::vector<RunningJob> running;
    auto ends = std::make_shared<JobEnds>();
    Contained<void> outcome;
    outcome = co_await contained(schedule(jobs, keep_going, running, ends), Cancellation::CAPTURE);
    // Whatever ended the schedule, no job outlives it.
    std::vector<RunningJob> left = std::move(running);
    for (auto& job : left) job.task.cancel();
    for (const auto& job : left) co_await job.task.wait();
    std::vector<RunningJob> none;
    collect_ended(jobs, none, *ends);
    outcome.rethrow_if_failed();
}

}  // namespace net
