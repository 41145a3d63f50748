#pragma once
// Written<T>: what one write of the CorvaneWriter came to, as one value: what it made, or why it
// made nothing. Beside either go the writer's notes: what went wrong on the way without deciding
// the outcome (a post that went by the bot because the channel's webhook could not be had, the
// later parts of a long text the service refused), one line each as the operator reads it.
// The writer prints none of this; its caller decides what the operator sees and what the copy
// report names. A failure the caller must not carry on past (the token refused, a
// cancellation) is never held here: it passes as an exception. Plain value; any thread.
#include <exception>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace gravlin {

// What every Written<T> holds besides its value.
class WriteOutcome {
public:
    [[nodiscard]] bool made() const noexcept { return made_; }
    explicit operator bool() const noexcept { return made_; }
    // Why nothing was made: the failure's text, for service errors the service's own words.
    // Empty when something was made, and for a service that answered with nothing at all: it
    // gave no reason, and none is invented here.
    [[nodiscard]] const std::string& reason() const noexcept { return reason_; }
    [[nodiscard]] const std::vector<std::string>& notes() const noexcept { return notes_; }
    // The failure behind `reason`, when one was caught: the caller may tell a refusal of one
    // write from one that leaves nothing else to try (a channel gone, a ban). Null otherwise.
    [[nodiscard]] const std::exception_ptr& cause() const noexcept { return failure_; }
    void note(std::string line) { notes_.push_back(std::move(line)); }
    // The lines that tell the operator of this write: the notes, then, when nothing was made
    // and the reason is known, `failure_line` followed by it. A caller that prints some of a
    // write's outcome prints these, so that every write reads alike.
    [[nodiscard]] std::vector<std::string> lines(std::string_view failure_line) const {
        std::vector<std::string> out = notes_;
        if (!made_ && !reason_.empty()) out.push_back(std::string(failure_line) + reason_);
        return out;
    }

protected:
    // Asking for the value of a write that made nothing is the caller's mistake, never a
    // service's: it must not pass for one.
    void require_made() const {
        if (!made_) throw std::logic_error("The write made nothing; its reason: " + reason_);
    }

    bool made_ = false;
    std::string reason_;
    std::exception_ptr failure_;
    std::vector<std::string> notes_;
};

template <class T = void>
class Written : public WriteOutcome {
public:
    // Nothing made and no reason known. Default-constructible so that a coroutine's result is
    // declared, then assigned (net/async.hpp, rule 2).
    Written() = default;
    explicit Written(T value) : value_(std::move(value)) { made_ = true; }
    [[nodiscard]] static Written failure(std::string reason, std::exception_ptr cause = nullptr) {
        Written out;
        out.reason_ = std::move(reason);
        out.failure_ = std::move(cause);
        return out;
    }

    [[nodiscard]] const T& value() const& {
        require_made();
        return *value_;
    }
    [[nodiscard]] T& value() & {
        require_made();
        return *value_;
    }
    [[nodiscard]] T value() && {
        require_made();
        return std::move(*value_);
    }

private:
    std::optional<T> value_;
};

// A write that makes nothing to hand back (an update): done, or why not.
template <>
class Written<void> : public WriteOutcome {
public:
    Written() = default;
    [[nodiscard]] static Written done() {
        Written out;
        out.made_ = true;
        return out;
    }
    [[nodiscard]] static Written failure(std::string reason, std::exception_ptr cause = nullptr) {
        Written out;
        out.reason_ = std::move(reason);
        out.failure_ = std::move(cause);
        return out;
    }
};

}  // namespace gravlin
