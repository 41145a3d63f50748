// net::contained holds what a body threw until the caller has cleaned up; the rows walk the
// pattern of coroutine rule 6 end to end: body, clean-up with a co_await, then the outcome.
#include "net/async.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace {

using net::awaitable;
using net::Cancellation;

enum class Body { VALUE, VOID, THROWS, THROWS_NON_STD, HANGS };

awaitable<std::string> string_body(Body kind) {
    co_await net::sleep(net::Duration(0));
    if (kind == Body::THROWS) throw std::runtime_error("body failed");
    if (kind == Body::THROWS_NON_STD) throw 7;
    if (kind == Body::HANGS) co_await net::sleep(net::Duration(3600.0));
    co_return std::string("copied");
}

awaitable<void> void_body() { co_await net::sleep(net::Duration(0)); }

struct Seen {
    bool clean_up_began = false;
    bool value_read = false;
};

// The caller's side of rule 6: contain, clean up (awaiting), then let the outcome go on.
// In a cancelled task the clean-up's own wait fails too (the cancellation stays in force), so
// what shows that a captured cancellation was held is that the clean-up began at all.
// `seen` is the test's, alive until the task has ended.
awaitable<std::string> contain_then_clean_up(Body kind, Cancellation mode, bool clean_up_fails, Seen& seen) {
    std::string result;
    if (kind == Body::VOID) {
        net::Contained<void> outcome;
        outcome = co_await net::contained(void_body(), mode);
        seen.clean_up_began = true;
        co_await net::sleep(net::Duration(0));
        outcome.rethrow_if_failed();
        result = "done";
    } else {
        net::Contained<std::string> outcome;
        outcome = co_await net::contained(string_body(kind), mode);
        seen.clean_up_began = true;
        co_await net::sleep(net::Duration(0));
        if (clean_up_fails) throw std::logic_error("clean-up failed");
        if (!outcome.failed()) seen.value_read = true;
        result = std::move(outcome).value();
    }
    co_return result;
}

// How the task ended, in words: "value:...", "failure:...", "cancelled" or "other failure".
std::string ending(net::Task<std::string>& task) {
    if (task.cancelled()) return "cancelled";
    try {
        return "value:" + task.result();
    } catch (const std::exception& e) {
        return std::string("failure:") + e.what();
    } catch (...) {
        return "other failure";
    }
}

TEST(Contained, HoldsTheOutcomeUntilTheCleanUpHasRun) {
    net::ScopedClockSpeed speed{200.0};
    struct Row {
        const char* name;
        Body body;
        Cancellation mode;
        bool clean_up_fails;
        bool cancel;
        std::string ending;
        bool clean_up_began;
    };
    const Row rows[] = {
        {"a value comes through after the clean-up", Body::VALUE, Cancellation::RETHROW, false, false,
         "value:copied", true},
        {"a void body comes through after the clean-up", Body::VOID, Cancellation::RETHROW, false, false, "value:done",
         true},
        {"a failure waits for the clean-up, then goes on", Body::THROWS, Cancellation::RETHROW, false, false,
         "failure:body failed", true},
        {"a failure that is no std::exception is held as well", Body::THROWS_NON_STD, Cancellation::RETHROW, false,
         false, "other failure", true},
        {"a cancellation goes on at once, skipping the clean-up", Body::HANGS, Cancellation::RETHROW, false, true,
         "cancelled", false},
        {"a captured cancellation is held until the clean-up began", Body::HANGS, Cancellation::CAPTURE, false, true,
         "cancelled", true},
        {"a failing clean-up wins over the held failure", Body::THROWS, Cancellation::RETHROW, true, false,
         "failure:clean-up failed", true},
        {"a failing clean-up wins over the value", Body::VALUE, Cancellation::RETHROW, true, false,
         "failure:clean-up failed", true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Seen seen;
        net::Task<std::string> task;
        auto drive = [&]() -> awaitable<void> {
            task = net::Task<std::string>::spawn(contain_then_clean_up(row.body, row.mode, row.clean_up_fails, seen));
            if (row.cancel) {
                co_await net::sleep(net::Duration(0.1));
                task.cancel();
            }
            co_await task.wait();
        };
        net::run(drive());
        EXPECT_EQ(ending(task), row.ending);
        EXPECT_EQ(seen.clean_up_began, row.clean_up_began);
        EXPECT_EQ(seen.value_read, row.ending == "value:copied");
    }
}

TEST(Contained, AccessorsTellAFailureFromACapturedCancellation) {
    net::ScopedClockSpeed speed{200.0};
    net::Contained<std::string> failed;
    net::Contained<std::string> cancelled;
    auto drive = [&]() -> awaitable<void> {
        failed = co_await net::contained(string_body(Body::THROWS));
        auto hanging = net::Task<net::Contained<std::string>>::spawn(
            net::contained(string_body(Body::HANGS), Cancellation::CAPTURE));
        co_await net::sleep(net::Duration(0.1));
        hanging.cancel();
        co_await hanging.wait();
        // The cancellation was held by contained, so the task itself ended normally.
        EXPECT_FALSE(hanging.cancelled());
        cancelled = hanging.result();
    };
    net::run(drive());

    EXPECT_TRUE(failed.failed());
    EXPECT_FALSE(failed.cancelled());
    EXPECT_NO_THROW(failed.rethrow_if_cancelled());
    EXPECT_THROW(failed.rethrow_if_failed(), std::runtime_error);
    EXPECT_THROW((void)failed.value(), std::runtime_error);

    EXPECT_TRUE(cancelled.failed());
    EXPECT_TRUE(cancelled.cancelled());
    EXPECT_TRUE(net::is_cancellation(cancelled.failure()));
    EXPECT_ANY_THROW(cancelled.rethrow_if_cancelled());
}

}  // namespace
