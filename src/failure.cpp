#include "src/failure.hpp"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <typeinfo>

#include "corvane/failure_text.hpp"
#include "net/log.hpp"

namespace gravlin {

namespace {

std::string type_name(const std::type_info& type) {
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> name(abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), std::free);
    return status == 0 && name ? std::string(name.get()) : std::string(type.name());
}

void append_level(std::string& out, const std::exception_ptr& e) {
    try {
        std::rethrow_exception(e);
    } catch (const std::exception& ex) {
        out += "\n  " + type_name(typeid(ex)) + ": " + ex.what();
        try {
            std::rethrow_if_nested(ex);
        } catch (...) {
            append_level(out, std::current_exception());
        }
    } catch (...) {
        out += "\n  unknown failure";
    }
}

}  // namespace

std::string without_userinfo(std::string text) {
    for (std::size_t scheme = text.find("://"); scheme != std::string::npos; scheme = text.find("://", scheme + 3)) {
        const std::size_t host = scheme + 3;
        const std::size_t end = text.find_first_of("/?# \t\n\"'<>", host);
        const std::size_t at = text.rfind('@', end == std::string::npos ? text.size() - 1 : end - 1);
        if (at == std::string::npos || at < host) continue;
        text.replace(host, at - host, "***");
    }
    return text;
}

std::string failure_text(const std::exception_ptr& e) {
    // Shown on screen and written to the report, not only to the log, which redacts its own.
    return net::log::redact(without_userinfo(corvane::describe(e)));
}

std::string failure_trace(const std::exception_ptr& e) {
    std::string out;
    if (e) append_level(out, e);
    return out;
}

}  // namespace gravlin
