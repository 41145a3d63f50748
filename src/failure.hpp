#pragma once
// Texts of caught failures for the tool's logs: the failure's own text, and a trace (its type
// and text, then each nested cause) appended to error records, the nearest thing to a stack
// trace a caught C++ exception carries. Any thread.
#include <exception>
#include <string>

namespace gravlin {

// what() of a standard exception, else "unknown failure"; a secret the log knows is redacted
// and the user and password of a URL masked, since the text also reaches the screen and the
// report.
std::string failure_text(const std::exception_ptr& e);

// `text` with the user information of every URL in it ("https://user:pass@host/") masked
// ("https://***@host/").
std::string without_userinfo(std::string text);

// One indented line per level: "  <type>: <what>", outermost first.
std::string failure_trace(const std::exception_ptr& e);

}  // namespace gravlin
