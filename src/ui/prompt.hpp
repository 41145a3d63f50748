#pragma once
// Questions to the operator: choice prompts, yes/no confirmations and text prompts (shown or
// hidden input). Each flushes its question before reading, re-asks after a refused answer and
// throws EndOfInput when input has ended. Loop thread only; they block while the operator types.
#include <optional>
#include <string>
#include <vector>

#include "src/ui/console.hpp"

namespace gravlin::ui {

struct ChoiceOptions {
    std::vector<std::string> choices;           // accepted answers, matched exactly
    std::optional<std::string> default_answer;  // taken on an empty answer; none: empty is refused
    bool show_choices = true;                   // list the accepted answers on the prompt line
};

// The accepted answer, converted to upper case.
std::string ask_choice(Console& console, const Text& question, const ChoiceOptions& options);

// One answer a screen offers, printed on a line of its own as "(key) label".
struct Option {
    std::string key;
    Text label;
    Style style = {};  // the whole line's, under the label's own styles
};

struct OptionList {
    std::vector<Option> options;                // printed and accepted in this order
    std::optional<std::string> default_key;     // taken on an empty answer
    bool show_keys = true;                      // list the accepted answers on the prompt line
    bool lower_case_too = false;                // a letter key is also taken in lower case
};

// Prints the options, then asks `question` as ask_choice does, accepting exactly the options'
// keys: what is offered and what is accepted come from one list, so they cannot drift apart.
// The chosen key, in upper case.
std::string ask_option(Console& console, const Text& question, const OptionList& list);

// y/Y or n/N; an empty answer takes `default_answer`, or is refused when there is none.
bool confirm(Console& console, const Text& question, std::optional<bool> default_answer = std::nullopt);

struct TextOptions {
    std::optional<std::string> default_value;  // taken on an empty answer
    bool show_default = true;                  // print the default on the prompt line
    bool password = false;                     // no echo (and the default is never shown)
};

std::string ask_text(Console& console, const Text& question, const TextOptions& options = {});

}  // namespace gravlin::ui
