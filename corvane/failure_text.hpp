#pragma once
// The text a caught failure is logged with: what() of a standard exception, else a fixed word.
// Used where a handler's or an extension's failure is logged and the loop goes on. Any thread.
#include <exception>
#include <string>

namespace corvane {

inline std::string describe(const std::exception_ptr& e) {
    try {
        std::rethrow_exception(e);
    } catch (const std::exception& ex) {
        return ex.what();
    } catch (...) {
        return "unknown failure";
    }
}

}  // namespace corvane
