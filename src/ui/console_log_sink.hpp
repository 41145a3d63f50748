#pragma once
// The standard-output log sink: each record as its formatted log line, plain, printed through
// a Console so that a live spinner or progress line is cleared before it and redrawn after it
// instead of being torn apart. Called on the loop thread from the logging call; the Console
// must outlive the sink.
#include "net/log.hpp"
#include "src/ui/console.hpp"

namespace gravlin::ui {

class ConsoleLogSink : public net::log::Sink {
public:
    explicit ConsoleLogSink(Console& console) : console_(console) {}
    void write(const net::log::Record& record) override;

private:
    Console& console_;
};

}  // namespace gravlin::ui
