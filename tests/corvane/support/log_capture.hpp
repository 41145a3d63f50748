#pragma once
// Test helper: records every log line of one logger subtree while in scope, at DEBUG.
// Loop thread only; restores the previous threshold and detaches itself on destruction.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "net/log.hpp"

namespace corvane::testing {

class LogCapture {
public:
    explicit LogCapture(std::string subtree) : subtree_(std::move(subtree)), sink_(std::make_shared<Sink>()) {
        previous_ = net::log::threshold();
        net::log::set_threshold(net::log::Level::DEBUG);
        net::log::attach(subtree_, sink_);
    }
    ~LogCapture() {
        net::log::detach(subtree_, sink_);
        net::log::set_threshold(previous_);
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // "LEVEL message" per record, in order.
    [[nodiscard]] const std::vector<std::string>& lines() const { return sink_->lines; }
    [[nodiscard]] bool contains(const std::string& line) const {
        return std::find(lines().begin(), lines().end(), line) != lines().end();
    }
    [[nodiscard]] bool any_starts_with(const std::string& prefix) const {
        return std::any_of(lines().begin(), lines().end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; });
    }
    void clear() { sink_->lines.clear(); }

private:
    struct Sink : net::log::Sink {
        std::vector<std::string> lines;
        void write(const net::log::Record& r) override {
            lines.push_back(std::string(net::log::level_name(r.level)) + " " + std::string(r.message));
        }
    };
    std::string subtree_;
    std::shared_ptr<Sink> sink_;
    net::log::Level previous_;
};

}  // namespace corvane::testing
