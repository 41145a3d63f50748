#pragma once
// Texts of caught failures for the tool's logs: the failure's own text, and a trace (its type
// and text, then each nested cause) appended to error records, the nearest thing to a stack
// trace a caught C++ exception carries. Any thread.
#include <exception>
#include <string>

namespace gravlin {

// what() of a standard exception, else "unknown failure".
std::string failure_text(const std::exception_ptr& e);

// One indented line per level: "  <type>: <what>", outermost first.
std::string failure_trace(const std::exception_ptr& e);

}  // namespace gravlin
