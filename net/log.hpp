#pragma once
// Named hierarchical loggers ("corvane" > "corvane.http"), one process-wide threshold, and
// sinks: process-wide ones (the log file; the tool adds standard output through its console,
// which this layer does not know) and ones attached to a logger name that receive the records
// of that logger and its whole subtree. Loggers live for the whole
// process; get() hands out stable references. Loop thread only.
//
// Every message passes the secret filter before any sink sees it: texts registered with
// add_secret() (bot tokens) are replaced by "[REDACTED]", so a token never reaches a log line.
// Then control characters and line breaks are escaped ("\n", "\x1b", "\u0085"; bytes that are
// not UTF-8 as "\xff"), so one record is one line and carries no terminal escape.
#include <fmt/format.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace net::log {

enum class Level : int { NOTSET = 0, DEBUG = 10, INFO = 20, WARNING = 30, ERROR = 40, CRITICAL = 50 };

// "DEBUG", "INFO", "WARNING", "ERROR", "CRITICAL", "NOTSET".
std::string_view level_name(Level level);
// Case-insensitive; WARN and FATAL are other names of WARNING and CRITICAL. Unknown: empty.
std::optional<Level> parse_level(std::string_view name);

struct Record {
    std::string_view logger;
    Level level;
    std::string_view message;
    std::chrono::system_clock::time_point time;
};

// "%H:%M:%S,<milliseconds without leading zeros> <logger> <LEVEL> <message>" in local time.
std::string format_line(const Record& record);

class Sink {
public:
    virtual ~Sink() = default;
    virtual void write(const Record& record) = 0;
};

class Logger {
public:
    explicit Logger(std::string name);
    const std::string& name() const noexcept { return name_; }
    bool enabled(Level level) const noexcept;
    void log(Level level, std::string_view message) const;

    template <class... A>
    void debug(fmt::format_string<A...> f, A&&... a) const { emit(Level::DEBUG, f, std::forward<A>(a)...); }
    template <class... A>
    void info(fmt::format_string<A...> f, A&&... a) const { emit(Level::INFO, f, std::forward<A>(a)...); }
    template <class... A>
    void warning(fmt::format_string<A...> f, A&&... a) const { emit(Level::WARNING, f, std::forward<A>(a)...); }
    template <class... A>
    void error(fmt::format_string<A...> f, A&&... a) const { emit(Level::ERROR, f, std::forward<A>(a)...); }
    template <class... A>
    void critical(fmt::format_string<A...> f, A&&... a) const { emit(Level::CRITICAL, f, std::forward<A>(a)...); }

private:
    template <class... A>
    void emit(Level level, fmt::format_string<A...> f, A&&... a) const {
        if (enabled(level)) log(level, fmt::format(f, std::forward<A>(a)...));
    }
    std::string name_;
};

// The logger of that name, created on first use.
Logger& get(std::string_view name);

// Records below the threshold are dropped everywhere. Default: WARNING, as before set-up.
void set_threshold(Level level);
Level threshold();

// Sinks that receive every record that passes the threshold.
void add_sink(std::shared_ptr<Sink> sink);
// Sinks that receive the records of `parent` and of every logger below it.
void attach(std::string_view parent, std::shared_ptr<Sink> sink);
void detach(std::string_view parent, const std::shared_ptr<Sink>& sink);
// Removes every sink (tests and re-configuration).
void reset_sinks();

// A sink appending lines to a file (created if missing, never truncated).
std::shared_ptr<Sink> file_sink(const std::string& path);

// Texts that must never reach a sink; empty texts are ignored.
void add_secret(std::string secret);
// `text` with every registered secret replaced by "[REDACTED]".
std::string redact(std::string text);
// `text` as one line that carries no terminal escape: control characters, line breaks,
// bidirectional controls and bytes that are not UTF-8 written as escapes ("\n", "\x1b",
// "\u202e", "\xff"). What a log record goes through; also for other files a terminal may show.
std::string escape_controls(std::string text);

}  // namespace net::log
