#include "net/log.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <spdlog/common.h>
#include <spdlog/details/log_msg.h>
#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/basic_file_sink.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <ctime>
#include <map>
#include <mutex>
#include <vector>

namespace net::log {
namespace {

struct Registry {
    std::map<std::string, std::unique_ptr<Logger>, std::less<>> loggers;
    Level threshold = Level::WARNING;
    std::vector<std::shared_ptr<Sink>> sinks;
    std::vector<std::pair<std::string, std::shared_ptr<Sink>>> attached;
    std::vector<std::string> secrets;
};

Registry& registry() {
    static Registry r;
    return r;
}

// True when `name` is `parent` or lies below it ("corvane.http" under "corvane").
bool in_subtree(std::string_view name, std::string_view parent) {
    if (parent.empty()) return true;
    if (name.size() < parent.size() || name.substr(0, parent.size()) != parent) return false;
    return name.size() == parent.size() || name[parent.size()] == '.';
}

// Hands pre-formatted lines to an spdlog sink; spdlog only does the buffered file I/O.
class SpdlogLineSink final : public Sink {
public:
    explicit SpdlogLineSink(std::shared_ptr<spdlog::sinks::sink> sink) : sink_(std::move(sink)) {
        sink_->set_formatter(std::make_unique<spdlog::pattern_formatter>("%v"));
    }
    // A log file that cannot be written (a full disk, a size limit) loses the line; the work
    // that logged it must not fail for that.
    void write(const Record& record) override {
        auto line = format_line(record);
        spdlog::details::log_msg msg(spdlog::string_view_t{}, spdlog::level::info, line);
        try {
            sink_->log(msg);
            sink_->flush();
        } catch (const spdlog::spdlog_ex&) {
        }
    }

private:
    std::shared_ptr<spdlog::sinks::sink> sink_;
};

// One record is one line. Text from the services (a thread name, a forwarded message, an
// error page) must not start a line of its own, where it could pass for a record of another
// level, nor reach a terminal that runs `tail -f` as escape sequences. So C0 and C1 control
// characters, DEL, the Unicode line and paragraph separators and bytes that are not UTF-8 are
// written as escapes; so are the bidirectional controls, which can make a line read otherwise
// than it is. Everything else, backslashes included, stays as it is.
}  // namespace

std::string escape_controls(std::string text) {
    auto is_cont = [&](std::size_t i) {
        return i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80;
    };
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            switch (c) {
                case '\n': out += "\\n"; break;
                case '\r': out += "\\r"; break;
                case '\t': out += "\\t"; break;
                default:
                    if (c < 0x20 || c == 0x7F) out += fmt::format("\\x{:02x}", c);
                    else out += static_cast<char>(c);
            }
            ++i;
            continue;
        }
        // The length of a well-formed UTF-8 sequence starting here, 0 when there is none.
        std::size_t len = c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
        for (std::size_t k = 1; k < len; ++k)
            if (!is_cont(i + k)) len = 0;
        std::uint32_t cp = 0;
        if (len) {
            cp = c & (0xFF >> (len + 1));
            for (std::size_t k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
            // Overlong forms, surrogates and values past U+10FFFF are not UTF-8 either.
            const std::uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
            if (cp < least[len] || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) len = 0;
        }
        if (!len) {
            out += fmt::format("\\x{:02x}", c);
            ++i;
        } else if ((cp >= 0x80 && cp <= 0x9F) || cp == 0x2028 || cp == 0x2029 || (cp >= 0x202A && cp <= 0x202E) ||
                   (cp >= 0x2066 && cp <= 0x2069) || cp == 0x200E || cp == 0x200F || cp == 0x061C) {
            out += fmt::format("\\u{:04x}", cp);
            i += len;
        } else {
            out.append(text, i, len);
            i += len;
        }
    }
    return out;
}

std::string_view level_name(Level level) {
    switch (level) {
        case Level::NOTSET: return "NOTSET";
        case Level::DEBUG: return "DEBUG";
        case Level::INFO: return "INFO";
        case Level::WARNING: return "WARNING";
        case Level::ERROR: return "ERROR";
        case Level::CRITICAL: return "CRITICAL";
    }
    return "NOTSET";
}

std::optional<Level> parse_level(std::string_view name) {
    std::string up(name);
    std::transform(up.begin(), up.end(), up.begin(), [](unsigned char c) { return std::toupper(c); });
    static const std::pair<std::string_view, Level> table[] = {
        {"NOTSET", Level::NOTSET}, {"DEBUG", Level::DEBUG},     {"INFO", Level::INFO},
        {"WARNING", Level::WARNING}, {"WARN", Level::WARNING},  {"ERROR", Level::ERROR},
        {"CRITICAL", Level::CRITICAL}, {"FATAL", Level::CRITICAL},
    };
    for (const auto& [n, l] : table)
        if (n == up) return l;
    return std::nullopt;
}

std::string format_line(const Record& record) {
    auto t = std::chrono::system_clock::to_time_t(record.time);
    std::tm tm{};
    localtime_r(&t, &tm);
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(record.time.time_since_epoch()).count() % 1000;
    if (ms < 0) ms += 1000;
    return fmt::format("{:02}:{:02}:{:02},{} {} {} {}", tm.tm_hour, tm.tm_min, tm.tm_sec, ms, record.logger,
                       level_name(record.level), record.message);
}

Logger::Logger(std::string name) : name_(std::move(name)) {}

bool Logger::enabled(Level level) const noexcept {
    return static_cast<int>(level) >= static_cast<int>(registry().threshold);
}

void Logger::log(Level level, std::string_view message) const {
    auto& r = registry();
    if (!enabled(level)) return;
    std::string clean = escape_controls(redact(std::string(message)));
    Record rec{name_, level, clean, std::chrono::system_clock::now()};
    // Copies, so a sink may attach or detach sinks (or log) without invalidating the walk.
    auto sinks = r.sinks;
    for (auto& s : sinks) s->write(rec);
    auto attached = r.attached;
    for (auto& [parent, s] : attached)
        if (in_subtree(name_, parent)) s->write(rec);
}

Logger& get(std::string_view name) {
    auto& r = registry();
    auto it = r.loggers.find(name);
    if (it == r.loggers.end())
        it = r.loggers.emplace(std::string(name), std::make_unique<Logger>(std::string(name))).first;
    return *it->second;
}

void set_threshold(Level level) { registry().threshold = level; }
Level threshold() { return registry().threshold; }

void add_sink(std::shared_ptr<Sink> sink) { registry().sinks.push_back(std::move(sink)); }

void attach(std::string_view parent, std::shared_ptr<Sink> sink) {
    registry().attached.emplace_back(std::string(parent), std::move(sink));
}

void detach(std::string_view parent, const std::shared_ptr<Sink>& sink) {
    auto& a = registry().attached;
    std::erase_if(a, [&](const auto& p) { return p.first == parent && p.second == sink; });
}

void reset_sinks() {
    registry().sinks.clear();
    registry().attached.clear();
}

std::shared_ptr<Sink> file_sink(const std::string& path) {
    // Made readable by its owner only before the sink opens it: the log holds thread and file
    // names and, at DEBUG, text from private channels. A log that exists keeps its mode.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0) ::close(fd);
    return std::make_shared<SpdlogLineSink>(std::make_shared<spdlog::sinks::basic_file_sink_st>(path, false));
}

void add_secret(std::string secret) {
    if (secret.empty()) return;
    auto& s = registry().secrets;
    if (std::find(s.begin(), s.end(), secret) == s.end()) s.push_back(std::move(secret));
}

std::string redact(std::string text) {
    for (const auto& secret : registry().secrets) {
        for (auto pos = text.find(secret); pos != std::string::npos; pos = text.find(secret, pos + 10))
            text.replace(pos, secret.size(), "[REDACTED]");
    }
    return text;
}

}  // namespace net::log
