#pragma once
// Bot commands without any I/O: the declared parameter list of a handler, the conversion of
// argument words to declared types, and the binding of one command line's argument text to
// the parameters (word splitting, defaults, the rest-of-line parameter, missing-argument
// errors). Plain values; loop thread only once a Command's callback runs.
#include <any>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "corvane/models/message.hpp"
#include "net/async.hpp"

namespace corvane {

enum class ArgType { NONE, TEXT, INTEGER, REAL, BOOLEAN, CUSTOM };

// A converted argument. A conversion that fails leaves the text (std::string) in place;
// CUSTOM conversions yield a std::any holding the converter's result.
using ArgValue = std::variant<std::string, long long, double, bool, std::any>;

struct Parameter {
    std::string name;
    bool keyword_only = false;  // takes the rest of the line
    ArgType type = ArgType::NONE;
    std::optional<ArgValue> default_value;
    std::function<std::any(const std::string&)> converter;  // CUSTOM only
};

// The parameter list of a command handler, declared at registration:
//   Params().ctx().arg("count", ArgType::INTEGER).rest("reason", ArgType::TEXT, std::string("none"))
class Params {
public:
    // The first parameter, named "ctx": the handler takes the command message as its context.
    Params& ctx();
    Params& arg(std::string name, ArgType type = ArgType::NONE);
    Params& arg(std::string name, ArgType type, ArgValue default_value);
    // Keyword-only: receives the rest of the line.
    Params& rest(std::string name, ArgType type = ArgType::NONE);
    Params& rest(std::string name, ArgType type, ArgValue default_value);
    // A parameter of any other type, built from the text by `convert`.
    template <class T>
    Params& custom(std::string name, std::function<T(const std::string&)> convert, bool keyword_only = false) {
        Parameter p;
        p.name = std::move(name);
        p.keyword_only = keyword_only;
        p.type = ArgType::CUSTOM;
        p.converter = [convert = std::move(convert)](const std::string& text) { return std::any(convert(text)); };
        return add(std::move(p));
    }
    Params& add(Parameter p);

    [[nodiscard]] const std::vector<Parameter>& list() const noexcept { return params_; }

private:
    std::vector<Parameter> params_;
};

// What a handler receives besides the message: values by parameter name; a parameter that
// was not passed reads as its declared default.
class CommandArgs {
public:
    CommandArgs() = default;
    CommandArgs(std::vector<Parameter> params, std::vector<std::pair<std::string, ArgValue>> values);

    // Passed or defaulted.
    [[nodiscard]] bool has(const std::string& name) const { return get(name) != nullptr; }
    [[nodiscard]] const ArgValue* get(const std::string& name) const;
    template <class T>
    [[nodiscard]] const T* get_if(const std::string& name) const {
        const ArgValue* v = get(name);
        return v ? std::get_if<T>(v) : nullptr;
    }
    // Only the values that were passed, in parameter order.
    [[nodiscard]] const std::vector<std::pair<std::string, ArgValue>>& passed() const noexcept { return values_; }

private:
    std::vector<Parameter> params_;
    std::vector<std::pair<std::string, ArgValue>> values_;
};

using CommandCallback = std::function<net::awaitable<void>(Message, CommandArgs)>;

struct Command {
    std::string name;          // what the message names after the prefix
    std::string handler_name;  // what argument errors call the handler
    std::vector<Parameter> params;
    CommandCallback callback;
    // Keeps the object the callback is bound to (a cog) alive while the command runs.
    std::shared_ptr<void> keep_alive;
    // The extension that registered it, if any.
    std::string owner;
};

// Raised for a missing argument: "cmd() missing 1 required positional argument: 'a'".
class CommandArgumentError : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

// The argument text converted to `type` as the command table says; never fails.
ArgValue convert_argument(const std::string& text, const Parameter& param);

// Binds `argument_text` (already trimmed) to the handler's parameters. Throws
// CommandArgumentError when a required argument is missing.
CommandArgs bind_arguments(const std::string& handler_name, const std::vector<Parameter>& params,
                           const std::string& argument_text);

}  // namespace corvane
