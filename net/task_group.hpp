#pragma once
// A bounded task group: runs a list of jobs with at most `limit` of them at once, starting them
// in list order: when one ends, the next one starts. One job's failure is that job's; only a
// failure the caller calls fatal stops the others (cancelled, then awaited), and the stop flag
// only keeps new jobs from starting. The whole-server history copy runs one channel per job.
// Loop thread only.
#include <cstddef>
#include <exception>
#include <functional>

#include "net/async.hpp"

namespace net {

struct TaskGroup {
    std::size_t count = 0;
    std::size_t limit = 1;  // at most this many at once; 0 counts as 1
    // Starts job `index`. Called in index order.
    std::function<net::awaitable<void>(std::size_t index)> start;
    // Told of each job's end: no failure, a failure, or a cancellation (when stopped by a fatal
    // failure or by the caller's cancellation).
    std::function<void(std::size_t index, const std::exception_ptr& failure)> finished;
    // A failure that ends every job (a refused token): the others are cancelled and awaited,
    // and run_task_group fails with it.
    std::function<bool(const std::exception_ptr& failure)> fatal;
};

// Returns when every started job has ended. `keep_going` is read before each start; the
// caller's object, alive until this returns. A cancellation of the caller cancels the running
// jobs and passes on at once (a cancelled coroutine can await nothing more); each job then ends
// at its next wait, unreported.
[[nodiscard]] awaitable<void> run_task_group(TaskGroup jobs, const bool& keep_going);

}  // namespace net
