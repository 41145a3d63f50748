/*
 * Checks the coroutine primitives: sleeping, events, mutexes, tasks, time-outs and gates. Each
 * test hands a coroutine to net::run, which returns once that coroutine has ended, so the checks
 * after it see the final state. The tests of waiting spawn tasks, sleep briefly so that these
 * reach the point where they block, and then set, unlock, open or cancel. Coroutine lambdas that
 * capture are named locals because their captures live in the closure, which has to outlive the
 * coroutine.
 */
#include "net/async.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using net::awaitable;
using net::Clock;

// Every test runs with a fast clock: waits measured in virtual seconds pass in milliseconds.
// Upper bounds are loose on purpose: a loaded machine stretches real time, and the bounds only
// have to tell a sped-up wait (milliseconds) from one that ignored the clock (minutes).
constexpr double kLoose = 120.0;
class AsyncTest : public ::testing::Test {
protected:
    // Being a member, it covers the whole test body. At 200, one virtual second lasts 5 ms.
    net::ScopedClockSpeed speed_{200.0};
};

TEST_F(AsyncTest, SleepAdvancesTheVirtualClockByItsDuration) {
    auto start = Clock::now();
    net::run([]() -> awaitable<void> { co_await net::sleep(net::Duration(2.0)); }());
    auto waited = net::seconds_between(start, Clock::now());
    EXPECT_GE(waited, 2.0);
    // A sleep of 2 real seconds would read as 400 virtual ones, well over the bound of 120.
    EXPECT_LT(waited, kLoose);
}

TEST_F(AsyncTest, EventWakesEveryWaiterAndWaitForReportsExpiry) {
    net::Event ev;
    std::vector<int> woke;
    auto waiter = [&](int id) -> awaitable<void> {
        co_await ev.wait();
        woke.push_back(id);
    };
    auto body = [&]() -> awaitable<void> {
        auto a = net::Task<>::spawn(waiter(1));
        auto b = net::Task<>::spawn(waiter(2));
        // Suspending here lets both waiters run up to ev.wait(); without it the empty list would
        // prove nothing.
        co_await net::sleep(net::Duration(0.5));
        EXPECT_TRUE(woke.empty());
        EXPECT_FALSE(co_await ev.wait_for(net::Duration(0.5)));
        ev.set();
        co_await a.join();
        co_await b.join();
        // The event stays set after waking its waiters, so this wait succeeds without another
        // set().
        EXPECT_TRUE(co_await ev.wait_for(net::Duration(0.5)));
    };
    net::run(body());
    EXPECT_EQ(woke, (std::vector<int>{1, 2}));
}

TEST_F(AsyncTest, MutexAdmitsWaitersInFifoOrder) {
    net::Mutex m;
    std::vector<int> order;
    auto worker = [&](int id) -> awaitable<void> {
        // The guard lives in the coroutine frame across the sleep, so the later workers have to
        // queue while an earlier one holds the lock.
        auto hold = co_await m.scoped();
        order.push_back(id);
        co_await net::sleep(net::Duration(0.1));
    };
    auto body = [&]() -> awaitable<void> {
        std::vector<net::Task<>> tasks;
        for (int i = 0; i < 5; ++i) tasks.push_back(net::Task<>::spawn(worker(i)));
        for (auto& t : tasks) co_await t.join();
    };
    net::run(body());
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_FALSE(m.locked());
}

TEST_F(AsyncTest, CancelledWaiterLeavesTheMutexQueueAndTheLockPassesOn) {
    net::Mutex m;
    std::vector<int> got;
    auto body = [&]() -> awaitable<void> {
        // Taken before the tasks are spawned, so both of them have to queue.
        co_await m.lock();
        auto take = [&](int id) -> awaitable<void> {
            co_await m.lock();
            got.push_back(id);
            m.unlock();
        };
        auto first = net::Task<>::spawn(take(1));
        auto second = net::Task<>::spawn(take(2));
        co_await net::sleep(net::Duration(0.1));
        first.cancel();
        // wait() returns normally for a cancelled task. It must finish before unlock(), so that
        // the first waiter is out of the queue when the lock passes on.
        co_await first.wait();
        EXPECT_TRUE(first.cancelled());
        m.unlock();
        co_await second.join();
    };
    net::run(body());
    EXPECT_EQ(got, std::vector<int>{2});
    EXPECT_FALSE(m.locked());
}

TEST_F(AsyncTest, CancellingASleepingTaskEndsItPromptly) {
    auto body = []() -> awaitable<void> {
        // An hour is 18 real seconds at this speed, and 3600 virtual ones are far above the 120
        // allowed after the cancel.
        auto sleeper = net::Task<>::spawn(net::sleep(net::Duration(3600.0)));
        co_await net::sleep(net::Duration(0.1));
        auto before = Clock::now();
        sleeper.cancel();
        co_await sleeper.wait();
        EXPECT_TRUE(sleeper.cancelled());
        EXPECT_LT(net::seconds_between(before, Clock::now()), kLoose);
        EXPECT_THROW(sleeper.result(), boost::system::system_error);
    };
    net::run(body());
}

TEST_F(AsyncTest, CancelBeforeTheTaskFirstRunsStillCancelsIt) {
    auto body = []() -> awaitable<void> {
        bool ran = false;
        auto mark = [&]() -> awaitable<void> {
            ran = true;
            co_return;
        };
        auto t = net::Task<>::spawn(mark());
        // No co_await lies between spawn and cancel, so the task has had no turn to run yet.
        t.cancel();
        co_await t.wait();
        EXPECT_FALSE(ran);
        EXPECT_TRUE(t.cancelled());
    };
    net::run(body());
}

TEST_F(AsyncTest, TaskCarriesItsResultOrItsFailure) {
    auto body = []() -> awaitable<void> {
        auto ok = net::Task<int>::spawn([]() -> awaitable<int> { co_return 42; }());
        auto bad = net::Task<std::string>::spawn([]() -> awaitable<std::string> {
            throw std::runtime_error("boom");
            // Never reached, but it makes the lambda a coroutine. Without it the throw would leave
            // the call itself, before spawn had a task to store it in.
            co_return "";
        }());
        EXPECT_EQ(co_await ok.join(), 42);
        co_await bad.wait();
        EXPECT_TRUE(bad.done());
        EXPECT_FALSE(bad.cancelled());
        EXPECT_THROW(bad.result(), std::runtime_error);
    };
    net::run(body());
}

TEST_F(AsyncTest, WithTimeoutExpiresAndCancelsTheSlowOperation) {
    bool finished_slow = false;
    auto slow = [&]() -> awaitable<int> {
        co_await net::sleep(net::Duration(10.0));
        finished_slow = true;
        co_return 1;
    };
    auto body = [&]() -> awaitable<void> {
        auto start = Clock::now();
        try {
            co_await net::with_timeout(slow(), net::Duration(1.0));
            ADD_FAILURE() << "expected a time-out";
        } catch (const net::TimeoutError& e) {
            EXPECT_STREQ(e.what(), "Operation timed out after 1.00s");
        }
        auto waited = net::seconds_between(start, Clock::now());
        EXPECT_GE(waited, 1.0);
        EXPECT_LT(waited, kLoose);
        EXPECT_EQ(co_await net::with_timeout(
                      []() -> awaitable<int> { co_return 7; }(), net::Duration(1.0)),
                  7);
    };
    net::run(body());
    EXPECT_FALSE(finished_slow);
}

TEST_F(AsyncTest, GateHoldsWaitersWhileClosed) {
    net::Gate gate;
    auto body = [&]() -> awaitable<void> {
        gate.close();
        bool passed = false;
        auto pass = [&]() -> awaitable<void> {
            co_await gate.wait();
            passed = true;
        };
        auto t = net::Task<>::spawn(pass());
        co_await net::sleep(net::Duration(0.2));
        // The task has had 0.2 s to run, so only the closed gate can be holding it.
        EXPECT_FALSE(passed);
        gate.open();
        co_await t.join();
        EXPECT_TRUE(passed);
    };
    net::run(body());
}

}  // namespace
