#include "net/async.hpp"

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/system/system_error.hpp>
#include <fmt/format.h>

#include "net/log.hpp"

namespace net {

asio::io_context& io() {
    static asio::io_context ctx{1};
    return ctx;
}

namespace {

using Timer = asio::steady_timer;

[[noreturn]] void throw_cancelled() {
    throw boost::system::system_error(asio::error::operation_aborted);
}

// Waits on `timer`; returns the error code instead of throwing so callers can tell a
// wake-up (cancel by the owner) from expiry.
awaitable<boost::system::error_code> wait_on(Timer& timer) {
    boost::system::error_code ec;
    try {
        co_await timer.async_wait(asio::use_awaitable);
    } catch (const boost::system::system_error& e) {
        ec = e.code();
    }
    co_return ec;
}

}  // namespace

namespace detail {

// One coroutine parked on an Event or a Mutex. It lives in the waiting coroutine's frame;
// the wait list only points at it while it is linked.
struct Waiter {
    Timer timer{io()};
    bool woken = false;
};

struct WaitList {
    std::list<Waiter*> waiters;

    void wake_all() {
        for (auto* w : waiters) {
            w->woken = true;
            w->timer.cancel();
        }
        waiters.clear();
    }
    bool wake_first() {
        if (waiters.empty()) return false;
        auto* w = waiters.front();
        waiters.pop_front();
        w->woken = true;
        w->timer.cancel();
        return true;
    }
};

// Keeps a waiter linked for as long as it waits, and unlinks it on any way out.
class Linked {
public:
    Linked(std::shared_ptr<WaitList> list, Waiter& w) : list_(std::move(list)), w_(w) {
        it_ = list_->waiters.insert(list_->waiters.end(), &w_);
    }
    ~Linked() {
        if (!w_.woken) list_->waiters.erase(it_);
    }
    Linked(const Linked&) = delete;
    Linked& operator=(const Linked&) = delete;

private:
    std::shared_ptr<WaitList> list_;
    Waiter& w_;
    std::list<Waiter*>::iterator it_;
};

struct TaskCore::Cancel {
    asio::cancellation_signal signal;
    // Expires with the core, so a cancellation queued from outside the loop can tell that the
    // task it was meant for is gone.
    std::shared_ptr<int> alive = std::make_shared<int>(0);
    // Set by the task's own coroutine the moment its body ends: from then on the coroutine's
    // cancellation state is being torn down and must not be signalled.
    bool body_ended = false;
};

TaskCore::TaskCore() : cancel(std::make_unique<Cancel>()) {}
TaskCore::~TaskCore() = default;

void TaskCore::request_cancel() {
    cancel_requested = true;
    // Emitting runs on the loop: from inside it, at once; from outside (a destructor after the
    // loop stopped), on its next turn, and only if the task is still there and still running.
    std::weak_ptr<int> alive = cancel->alive;
    auto emit = [this, alive] {
        if (alive.expired() || done || cancel->body_ended) return;
        cancel->signal.emit(asio::cancellation_type::terminal);
    };
    asio::dispatch(io(), std::move(emit));
}

namespace {
awaitable<void> guarded(std::shared_ptr<TaskCore> core, awaitable<void> body) {
    // Like a scheduled task elsewhere, a spawned task first runs on a later turn of the loop,
    // never inside spawn() itself: a spawner's loop over its own state is not re-entered.
    co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);
    // A cancel that came before the coroutine first ran had no wait to reach yet.
    if (core->cancel_requested) throw_cancelled();
    struct MarkEnded {
        TaskCore& core;
        ~MarkEnded() { core.cancel->body_ended = true; }
    } mark{*core};
    co_await std::move(body);
}
}  // namespace

void spawn_core(std::shared_ptr<TaskCore> core, awaitable<void> body) {
    auto& slot_owner = core->cancel->signal;
    auto on_done = [core](std::exception_ptr e) {
        core->error = e;
        core->done = true;
        core->finished.set();
    };
    asio::co_spawn(io(), guarded(core, std::move(body)),
                   asio::bind_cancellation_slot(slot_owner.slot(), std::move(on_done)));
}

void run_until_done(const std::shared_ptr<TaskCore>& core) {
    auto& ctx = io();
    ctx.restart();
    while (!core->done) {
        if (ctx.run_one() == 0) {
            // Nothing left to run but the task has not finished: it waits for something that
            // can never happen. Fail loudly instead of returning a half-done result.
            if (!core->done) throw std::logic_error("net::run: event loop ran dry before the task finished");
        }
    }
}

std::string format_seconds(Duration d) { return fmt::format("{:.2f}s", d.count()); }

}  // namespace detail

awaitable<void> sleep(Duration d) {
    Timer timer(co_await asio::this_coro::executor);
    timer.expires_after(Clock::to_real(d));
    co_await timer.async_wait(asio::use_awaitable);
}

bool is_cancellation(const std::exception& e) noexcept {
    auto* se = dynamic_cast<const boost::system::system_error*>(&e);
    return se && se->code() == asio::error::operation_aborted;
}

void throw_cancellation() { throw_cancelled(); }

bool is_cancellation(const std::exception_ptr& e) noexcept {
    if (!e) return false;
    try {
        std::rethrow_exception(e);
    } catch (const std::exception& ex) {
        return is_cancellation(ex);
    } catch (...) {
        return false;
    }
}

// ---- Event ----

Event::Event() : waiters_(std::make_shared<detail::WaitList>()) {}
Event::~Event() = default;

void Event::set() {
    set_ = true;
    waiters_->wake_all();
}

void Event::clear() { set_ = false; }

bool Event::is_set() const noexcept { return set_; }

awaitable<void> Event::wait() {
    if (set_) co_return;
    detail::Waiter w;
    w.timer.expires_at(Timer::time_point::max());
    detail::Linked link(waiters_, w);
    co_await wait_on(w.timer);
    if (!w.woken) throw_cancelled();
}

awaitable<bool> Event::wait_for(Duration limit) {
    if (set_) co_return true;
    detail::Waiter w;
    w.timer.expires_after(Clock::to_real(limit));
    detail::Linked link(waiters_, w);
    auto ec = co_await wait_on(w.timer);
    if (w.woken) co_return true;
    if (ec) throw_cancelled();
    co_return false;
}

// ---- Mutex ----

Mutex::Mutex() : waiters_(std::make_shared<detail::WaitList>()) {}
Mutex::~Mutex() = default;

bool Mutex::try_lock() noexcept {
    if (locked_) return false;
    locked_ = true;
    return true;
}

awaitable<void> Mutex::lock() {
    if (try_lock()) co_return;
    detail::Waiter w;
    w.timer.expires_at(Timer::time_point::max());
    detail::Linked link(waiters_, w);
    co_await wait_on(w.timer);
    // Being woken means ownership was handed over; the lock stayed taken throughout.
    if (!w.woken) throw_cancelled();
}

void Mutex::unlock() {
    if (!locked_) return;
    if (!waiters_->wake_first()) locked_ = false;
}

awaitable<Mutex::Hold> Mutex::scoped() {
    co_await lock();
    co_return Hold(*this);
}

// ---- detached tasks ----

namespace {
awaitable<void> report_failure(awaitable<void> body, std::string name) {
    try {
        co_await std::move(body);
    } catch (const std::exception& e) {
        if (!is_cancellation(e)) log::get("net.async").error("Task {} failed: {}", name, e.what());
    }
}
}  // namespace

void spawn_detached(awaitable<void> body, std::string name) {
    auto t = Task<void>::spawn(report_failure(std::move(body), std::move(name)));
    (void)t;
}

}  // namespace net
