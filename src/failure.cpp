#include "src/failure.hpp"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <typeinfo>

#include "corvane/failure_text.hpp"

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

std::string failure_text(const std::exception_ptr& e) { return corvane::describe(e); }

std::string failure_trace(const std::exception_ptr& e) {
    std::string out;
    if (e) append_level(out, e);
    return out;
}

}  // namespace gravlin
