#pragma once
// The few asynchronous primitives every layer uses: the process-wide event loop, sleep,
// Event, Gate, a FIFO Mutex, Task<T> and with_timeout. All of them run on the loop's single
// thread; none is thread-safe and none needs to be. Every wait goes through net::Clock, so a
// test that speeds the clock up speeds every sleep and bounded wait up with it.
//
// Cancellation: Task::cancel() makes the task's current (or next) wait fail with
// boost::system::system_error(operation_aborted); is_cancellation() recognises it.
//
// Coroutine rules. g++ 12 mishandles a few coroutine shapes: the faults are double frees and
// use-after-free that only AddressSanitizer shows reliably. Every coroutine in the tree keeps to
// these, and a comment that works around one of them points here instead of explaining it anew.
//  1. Parameters by value (strings, ids, vectors, requests): the frame outlives the caller's
//     full-expression. A reference parameter carries a comment naming the frame that keeps the
//     object alive.
//  2. Declare, then assign: `Json data; data = co_await f();`, not `auto data = co_await f();`,
//     for a result of a client call that owns memory (JSON, a model, a vector of them): such a
//     local initialised from the co_await was destroyed twice. Small handles (a connection
//     pointer, a lock hold) are initialised directly throughout and have shown no fault.
//  3. A coroutine that retries in a loop with handlers and sleeps does not co_return its reply
//     object (net::HttpResponse): it fills an out parameter that lives in the frame awaiting it.
//     The reply returned through the awaitable was freed twice.
//  4. A lambda, a braced initialiser list or a braced JSON table is made in its own statement
//     before the co_await that uses it, never inside the co_await's full-expression.
//  5. No co_await in a loop condition (`while (co_await ...)`): await in the body and break.
//  6. No co_await inside a catch handler (the language forbids it). Capture the failure with
//     net::contained (below), leave the handler behind, clean up, then rethrow; a cancellation
//     is rethrown, never reported:
//         net::Contained<void> outcome;
//         outcome = co_await net::contained(work(), net::Cancellation::CAPTURE);
//         co_await clean_up();
//         outcome.rethrow_if_failed();
//     A block that reports a failure (logs it, prints it) and carries on keeps the default,
//     which rethrows a cancellation at once, so only real failures reach the report:
//         outcome = co_await net::contained(work());
//         if (outcome.failed()) log(outcome.failure());
//     A handler that catches one exception type only stays a plain try/catch.
//  7. No conditional expression (`a ? b : c`) among a co_await's call arguments: compute the
//     value in a statement of its own first. One such argument ran the branch not taken.
// g++ 12 takes Asio's frame allocation for a mismatched new/delete where it inlines enough of
// it; CMakeLists.txt turns that one warning off. Run changed coroutines under ASan and UBSan.
#include <boost/asio/awaitable.hpp>

#include <exception>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include "net/clock.hpp"
#include "net/errors.hpp"

namespace boost::asio {
class io_context;
}

namespace net {

namespace asio = boost::asio;
template <class T = void>
using awaitable = asio::awaitable<T>;

// The one event loop of the process.
asio::io_context& io();

// Suspends the calling coroutine for `d` on net::Clock (zero or less: yields once).
[[nodiscard]] awaitable<void> sleep(Duration d);

// True when `e` is the failure a cancelled wait raises.
bool is_cancellation(const std::exception_ptr& e) noexcept;
// Ends the caller as a cancellation would, for a stop taken by the program itself.
[[noreturn]] void throw_cancellation();
bool is_cancellation(const std::exception& e) noexcept;

namespace detail {
struct Waiter;
struct WaitList;
}  // namespace detail

// A flag coroutines can wait for. set() wakes every waiter; clear() re-arms it.
class Event {
public:
    Event();
    ~Event();
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

    void set();
    void clear();
    [[nodiscard]] bool is_set() const noexcept;

    // Returns at once when set; otherwise waits until set() is called.
    [[nodiscard]] awaitable<void> wait();
    // Like wait(), but gives up after `limit`; true when the event was set.
    [[nodiscard]] awaitable<bool> wait_for(Duration limit);

private:
    std::shared_ptr<detail::WaitList> waiters_;
    bool set_ = false;
};

// An open/closed signal; waiters pass while it is open. Opens on construction by default.
class Gate {
public:
    explicit Gate(bool open = true) {
        if (open) event_.set();
    }
    void open() { event_.set(); }
    void close() { event_.clear(); }
    [[nodiscard]] bool is_open() const noexcept { return event_.is_set(); }
    [[nodiscard]] awaitable<void> wait() { return event_.wait(); }

private:
    Event event_;
};

// A mutual-exclusion lock that admits waiters strictly in the order they began to wait.
class Mutex {
public:
    Mutex();
    ~Mutex();
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;

    [[nodiscard]] awaitable<void> lock();
    [[nodiscard]] bool try_lock() noexcept;
    // Hands the lock to the longest waiter, or frees it. Unlocking a free lock does nothing.
    void unlock();
    [[nodiscard]] bool locked() const noexcept { return locked_; }

    // RAII hold: `auto hold = co_await mutex.scoped();`
    class Hold {
    public:
        Hold() = default;
        explicit Hold(Mutex& m) : m_(&m) {}
        Hold(Hold&& o) noexcept : m_(std::exchange(o.m_, nullptr)) {}
        Hold& operator=(Hold&& o) noexcept {
            if (this != &o) {
                release();
                m_ = std::exchange(o.m_, nullptr);
            }
            return *this;
        }
        ~Hold() { release(); }
        void release() {
            if (m_) std::exchange(m_, nullptr)->unlock();
        }

    private:
        Mutex* m_ = nullptr;
    };
    [[nodiscard]] awaitable<Hold> scoped();

private:
    std::shared_ptr<detail::WaitList> waiters_;
    bool locked_ = false;
};

namespace detail {

// The type-independent half of a Task: completion, failure and cancellation.
struct TaskCore {
    TaskCore();
    ~TaskCore();
    Event finished;
    std::exception_ptr error;
    bool done = false;
    bool cancel_requested = false;
    struct Cancel;
    std::unique_ptr<Cancel> cancel;
    void request_cancel();
};

// Starts `body` on the loop; the core records how it ended.
void spawn_core(std::shared_ptr<TaskCore> core, awaitable<void> body);
std::string format_seconds(Duration d);
// Runs the loop until `core` is done.
void run_until_done(const std::shared_ptr<TaskCore>& core);

template <class T>
struct TaskState : TaskCore {
    std::optional<T> value;
};
template <>
struct TaskState<void> : TaskCore {};

}  // namespace detail

// A coroutine started on the loop. Dropping the handle does not stop it: it runs on, detached.
template <class T = void>
class Task {
public:
    Task() = default;

    [[nodiscard("a task runs on when its handle is dropped; keep it or use spawn_detached")]]
    static Task spawn(awaitable<T> body) {
        Task t;
        t.state_ = std::make_shared<detail::TaskState<T>>();
        detail::spawn_core(t.state_, fill(t.state_, std::move(body)));
        return t;
    }

    [[nodiscard]] bool valid() const noexcept { return state_ != nullptr; }
    [[nodiscard]] bool done() const noexcept { return state_ && state_->done; }
    // Asks the task to stop: its current or next wait fails with a cancellation.
    void cancel() {
        if (state_ && !state_->done) state_->request_cancel();
    }
    [[nodiscard]] bool cancelled() const noexcept {
        return state_ && state_->done && state_->error && is_cancellation(state_->error);
    }
    // The failure the task ended with (empty while running or after success).
    [[nodiscard]] std::exception_ptr exception() const noexcept {
        return state_ ? state_->error : nullptr;
    }

    // Waits for the end without looking at the outcome.
    [[nodiscard]] awaitable<void> wait() const {
        auto s = state_;
        if (s) co_await s->finished.wait();
    }
    // Waits for the end; returns the result or rethrows the failure.
    [[nodiscard]] awaitable<T> join() {
        auto s = state_;
        co_await s->finished.wait();
        co_return take(*s);
    }
    // Like wait(), but gives up after `limit`; true when the task has ended.
    [[nodiscard]] awaitable<bool> wait_for(Duration limit) const {
        auto s = state_;
        co_return co_await s->finished.wait_for(limit);
    }
    // The outcome of a finished task.
    T result() { return take(*state_); }
    [[nodiscard]] std::shared_ptr<detail::TaskCore> core() const noexcept { return state_; }

private:
    static awaitable<void> fill(std::shared_ptr<detail::TaskState<T>> s, awaitable<T> body) {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(body);
        } else {
            s->value.emplace(co_await std::move(body));
        }
    }
    static T take(detail::TaskState<T>& s) {
        if (s.error) std::rethrow_exception(s.error);
        if constexpr (!std::is_void_v<T>) return std::move(*s.value);
    }

    std::shared_ptr<detail::TaskState<T>> state_;
};

// Starts `body` and forgets it; a failure other than cancellation is logged under `name`.
void spawn_detached(awaitable<void> body, std::string name);

// Runs `body` on the loop until it completes and returns its result (or rethrows).
// For main() and tests; never call it from inside the loop.
template <class T>
T run(awaitable<T> body) {
    auto task = Task<T>::spawn(std::move(body));
    // The shared state outlives the loop run even if the body drops its own references.
    detail::run_until_done(task.core());
    return task.result();
}

// What net::contained does with a cancellation of `body`: RETHROW lets it go on at once (the
// caller reports failures and must never report a cancellation); CAPTURE holds it like any
// failure (the caller cleans up on every way out, then calls rethrow_if_failed()).
enum class Cancellation { RETHROW, CAPTURE };

template <class T = void>
class Contained;
template <class T>
[[nodiscard]] awaitable<Contained<T>> contained(awaitable<T> body, Cancellation cancellation = Cancellation::RETHROW);

// What every outcome of net::contained holds: the failure `body` ended with, if any.
class ContainedFailure {
public:
    [[nodiscard]] bool failed() const noexcept { return failure_ != nullptr; }
    // Only ever true when the caller asked for Cancellation::CAPTURE.
    [[nodiscard]] bool cancelled() const noexcept { return failure_ && is_cancellation(failure_); }
    [[nodiscard]] const std::exception_ptr& failure() const noexcept { return failure_; }
    void rethrow_if_failed() const {
        if (failure_) std::rethrow_exception(failure_);
    }
    // Rethrows a captured cancellation; a failure stays held for the caller to report.
    void rethrow_if_cancelled() const {
        if (cancelled()) std::rethrow_exception(failure_);
    }

protected:
    std::exception_ptr failure_;
};

// The outcome of net::contained: the value of `body`, or the failure it ended with.
// Default-constructible and movable, so that an owning result is declared, then assigned
// (rule 2).
template <class T>
class Contained : public ContainedFailure {
public:
    // The value; rethrows the failure when there is no value.
    T& value() & {
        rethrow_if_failed();
        return *value_;
    }
    T value() && {
        rethrow_if_failed();
        return std::move(*value_);
    }

private:
    template <class U>
    friend awaitable<Contained<U>> contained(awaitable<U> body, Cancellation cancellation);
    std::optional<T> value_;
};

template <>
class Contained<void> : public ContainedFailure {
public:
    void value() const { rethrow_if_failed(); }

private:
    template <class U>
    friend awaitable<Contained<U>> contained(awaitable<U> body, Cancellation cancellation);
};

// Runs `body` and hands back its value or whatever it threw (rule 6), so that the caller can
// co_await its clean-up before deciding what to do with a failure. Everything thrown is held,
// not only std::exception; a cancellation is rethrown at once unless the caller asks to
// CAPTURE it.
template <class T>
awaitable<Contained<T>> contained(awaitable<T> body, Cancellation cancellation) {
    Contained<T> out;
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(body);
        } else {
            out.value_.emplace(co_await std::move(body));
        }
    } catch (...) {
        out.failure_ = std::current_exception();
    }
    if (cancellation == Cancellation::RETHROW) out.rethrow_if_cancelled();
    co_return out;
}

// Runs `body`; when it has not finished after `limit`, cancels it, waits for it to stop and
// fails with TimeoutError. A cancellation of the caller cancels `body` too.
template <class T>
[[nodiscard]] awaitable<T> with_timeout(awaitable<T> body, Duration limit) {
    auto task = Task<T>::spawn(std::move(body));
    bool finished = false;
    try {
        finished = co_await task.wait_for(limit);
    } catch (...) {
        task.cancel();
        throw;
    }
    if (!finished) {
        task.cancel();
        co_await task.wait();
        throw TimeoutError("Operation timed out after " + detail::format_seconds(limit));
    }
    co_return co_await task.join();
}

}  // namespace net
