/*
 * Recognises a rate-limit warning by searching the text of a log record and reduces it to one
 * short line with the service and the wait. The sink passes records through that filter and writes
 * to the console only when the notice differs from the last one it stored.
 */
#include "src/ui/rate_limit_handler.hpp"

#include <regex>

#include "net/text.hpp"

namespace gravlin::ui {

std::optional<std::string> rate_limit_notice(std::string_view logger, std::string_view message) {
    std::string low = net::lower(message);
    bool about_limit = low.find("rate limit") != std::string::npos || message.find("429") != std::string_view::npos;
    if (low.find("retry") == std::string::npos || !about_limit) return std::nullopt;
    // Built once, on first use. From "Retrying in 1.50 seconds" the group takes "1.50", which goes
    // into the notice as text, unrounded.
    static const std::regex wait(R"(in ([\d.]+)\s*(?:seconds?|s))", std::regex::icase);
    std::match_results<std::string_view::const_iterator> m;
    if (!std::regex_search(message.begin(), message.end(), m, wait)) return std::nullopt;
    std::string service = net::lower(logger).find("discord") != std::string::npos ? "discord" : "corvane";
    return service + " API rate limit: will retry after " + m[1].str();
}

void RateLimitHandler::write(const net::log::Record& record) {
    try {
        auto notice = rate_limit_notice(record.logger, record.message);
        if (!notice || *notice == last_message_) return;
        last_message_ = *notice;
        console_.write_over(Text(*notice));
    } catch (...) {
        // A notice is a courtesy; it must never break the logging call that produced it.
    }
}

}  // namespace gravlin::ui
