#pragma once
// A log sink that turns the client libraries' rate-limit warnings into a one-line notice on
// the console ("corvane API rate limit: will retry after 1.50"), printed once per distinct
// notice and ended by a carriage return so the next output overwrites it. Attached to the
// loggers "discord" and "corvane"; called on the loop thread from the logging call.
#include <optional>
#include <string>

#include "net/log.hpp"
#include "src/ui/console.hpp"

namespace gravlin::ui {

// The notice for a record, or nothing when the record is no rate-limit warning with a wait.
std::optional<std::string> rate_limit_notice(std::string_view logger, std::string_view message);

class RateLimitHandler : public net::log::Sink {
public:
    explicit RateLimitHandler(Console& console) : console_(console) {}
    void write(const net::log::Record& record) override;
    [[nodiscard]] const std::string& last_message() const noexcept { return last_message_; }

private:
    Console& console_;
    std::string last_message_;
};

}  // namespace gravlin::ui
