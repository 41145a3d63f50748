// The bounded task group (one channel per job in a whole-server copy): at most K jobs at once,
// started in order, the next one as soon as one ends; one job's failure is its own, a fatal one
// ends them all.
#include "net/task_group.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

using net::TaskGroup;

enum class GroupEnds { OK, FAILS, FATAL, STOPS };

struct GroupJob {
    double seconds;
    GroupEnds ends = GroupEnds::OK;
};

struct FatalFailure : std::runtime_error {
    FatalFailure() : std::runtime_error("token refused") {}
};

// What a run showed: starts and ends in the order they happened ("s2" job 2 started, "e2" it
// ended), and how each ended as the scheduler reported it. GroupEnds at least a second apart (50 ms
// at the test's clock speed) keep the order free of ties, however busy the machine is.
struct GroupSeen {
    std::vector<std::string> events;
    std::vector<std::string> finished;  // index order: "ok", "failed", "cancelled", or "" (never)
    std::size_t most_at_once = 0;
    std::size_t now_running = 0;
    bool threw_fatal = false;
};

std::string group_event(char kind, std::size_t index) {
    std::string out(1, kind);
    out += std::to_string(index);
    return out;
}

// `seen` and `keep_going` are the test's, alive until net::run returns.
net::awaitable<void> job_body(GroupJob job, std::size_t index, GroupSeen& seen, bool& keep_going) {
    seen.events.push_back(group_event('s', index));
    seen.most_at_once = std::max(seen.most_at_once, ++seen.now_running);
    net::Contained<void> slept;
    slept = co_await net::contained(net::sleep(net::Duration(job.seconds)), net::Cancellation::CAPTURE);
    --seen.now_running;
    slept.rethrow_if_failed();
    seen.events.push_back(group_event('e', index));
    if (job.ends == GroupEnds::STOPS) keep_going = false;
    if (job.ends == GroupEnds::FAILS) throw std::runtime_error("channel refused");
    if (job.ends == GroupEnds::FATAL) throw FatalFailure();
}

GroupSeen run_group(const std::vector<GroupJob>& jobs, std::size_t limit) {
    net::ScopedClockSpeed fast(20.0);
    GroupSeen seen;
    seen.finished.resize(jobs.size());
    bool keep_going = true;
    TaskGroup scheduled;
    scheduled.count = jobs.size();
    scheduled.limit = limit;
    scheduled.start = [&](std::size_t index) { return job_body(jobs[index], index, seen, keep_going); };
    scheduled.finished = [&](std::size_t index, const std::exception_ptr& failure) {
        seen.finished[index] = !failure ? "ok" : net::is_cancellation(failure) ? "cancelled" : "failed";
    };
    scheduled.fatal = [](const std::exception_ptr& failure) {
        try {
            std::rethrow_exception(failure);
        } catch (const FatalFailure&) {
            return true;
        } catch (...) {
            return false;
        }
    };
    try {
        net::run(net::run_task_group(std::move(scheduled), keep_going));
    } catch (const FatalFailure&) {
        seen.threw_fatal = true;
    }
    return seen;
}

TEST(TaskGroup, RunsAtMostKInOrderAndContainsFailures) {
    using Events = std::vector<std::string>;
    using Ended = std::vector<std::string>;
    struct Row {
        const char* name;
        std::vector<GroupJob> jobs;
        std::size_t limit;
        Events events;
        Ended finished;
        std::size_t most_at_once;
        bool threw_fatal = false;
    };
    const Row rows[] = {
        {"the next starts as soon as one ends", {{8}, {1}, {6}, {1.5}, {1.2}}, 3,
         Events{"s0", "s1", "s2", "e1", "s3", "e3", "s4", "e4", "e2", "e0"}, Ended{"ok", "ok", "ok", "ok", "ok"}, 3},
        {"one at a time", {{1}, {1}, {1}}, 1, Events{"s0", "e0", "s1", "e1", "s2", "e2"}, Ended{"ok", "ok", "ok"}, 1},
        {"a limit of zero runs one at a time", {{1}, {1}}, 0, Events{"s0", "e0", "s1", "e1"}, Ended{"ok", "ok"}, 1},
        {"a limit above the count starts all", {{2}, {1}}, 8, Events{"s0", "s1", "e1", "e0"}, Ended{"ok", "ok"}, 2},
        {"no jobs", {}, 3, Events{}, Ended{}, 0},
        {"a failing job leaves the others", {{1, GroupEnds::FAILS}, {4}, {1}}, 2,
         Events{"s0", "s1", "e0", "s2", "e2", "e1"}, Ended{"failed", "ok", "ok"}, 2},
        {"a fatal failure cancels the running and starts no more", {{1, GroupEnds::FATAL}, {5}, {1}}, 2,
         Events{"s0", "s1", "e0"}, Ended{"failed", "cancelled", ""}, 2, true},
        {"the stop flag starts no more but lets the running end", {{1, GroupEnds::STOPS}, {2}, {1}}, 2,
         Events{"s0", "s1", "e0", "e1"}, Ended{"ok", "ok", ""}, 2},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const GroupSeen seen = run_group(row.jobs, row.limit);
        EXPECT_EQ(seen.events, row.events);
        EXPECT_EQ(seen.finished, row.finished);
        EXPECT_EQ(seen.most_at_once, row.most_at_once);
        EXPECT_EQ(seen.threw_fatal, row.threw_fatal);
    }
}

// The caller's own cancellation stays in force, so the jobs are cancelled but not awaited:
// each ends at its next wait.
net::awaitable<void> cancellable_job(int& ended_cancelled) {
    net::Contained<void> slept;
    slept = co_await net::contained(net::sleep(net::Duration(3600.0)), net::Cancellation::CAPTURE);
    if (slept.cancelled()) ++ended_cancelled;
}

TEST(TaskGroup, ACancelledCallerCancelsEveryRunningJob) {
    net::ScopedClockSpeed fast(200.0);
    int started = 0;
    int ended_cancelled = 0;
    bool keep_going = true;
    TaskGroup scheduled;
    scheduled.count = 3;
    scheduled.limit = 2;
    scheduled.start = [&](std::size_t) {
        ++started;
        return cancellable_job(ended_cancelled);
    };
    net::run([&]() -> net::awaitable<void> {
        auto copy = net::Task<>::spawn(net::run_task_group(std::move(scheduled), keep_going));
        co_await net::sleep(net::Duration(1.0));
        copy.cancel();
        co_await copy.wait();
        EXPECT_TRUE(copy.cancelled());
        co_await net::sleep(net::Duration(1.0));
    }());
    EXPECT_EQ(started, 2);
    EXPECT_EQ(ended_cancelled, 2);
}

}  // namespace
