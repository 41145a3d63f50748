/*
 * Asks the operator questions on the console and reads a line for each answer. Choices and
 * confirmations loop until an answer is accepted, while free text is taken as typed after a single
 * read. ask_option prints its list and hands the keys to ask_choice, which does the matching.
 */
#include "src/ui/prompt.hpp"

#include <algorithm>
#include <cctype>

namespace gravlin::ui {
namespace {

const Style CHOICES{.bold = true, .color = Color::MAGENTA};
const Style DEFAULT{.bold = true, .color = Color::CYAN};

std::string upper(std::string s) {
    // The unsigned char parameter matters: toupper is undefined for negative values other than
    // EOF, which a plain char can hold for non-ASCII bytes.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::toupper(c); });
    return s;
}

std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

std::string join(const std::vector<std::string>& parts, const char* sep) {
    std::string out;
    for (const auto& p : parts) {
        if (!out.empty()) out += sep;
        out += p;
    }
    return out;
}

}  // namespace

std::string ask_choice(Console& console, const Text& question, const ChoiceOptions& options) {
    Text prompt = question;
    if (options.show_choices) prompt.append(" [" + join(options.choices, "/") + "]", CHOICES);
    if (options.default_answer) prompt.append(" (" + *options.default_answer + ")", DEFAULT);
    prompt.append(": ");
    for (;;) {
        console.write(prompt);
        std::string answer = console.read_line();
        // The default is returned without being looked up in the choices, so callers must pass one
        // they can handle.
        if (answer.empty() && options.default_answer) return upper(*options.default_answer);
        // The match comes before upper-casing, so "m" is refused unless it is listed, and comes
        // back as "M" when it is.
        if (std::find(options.choices.begin(), options.choices.end(), answer) != options.choices.end())
            return upper(answer);
        console.print("Please select one of the available options", styles::RED);
    }
}

std::string ask_option(Console& console, const Text& question, const OptionList& list) {
    ChoiceOptions accepted{{}, list.default_key, list.show_keys};
    for (const auto& option : list.options) {
        console.print(Text("(" + option.key + ") ").append(option.label).styled(option.style));
        accepted.choices.push_back(option.key);
        // Key "A" is accepted as "A" and "a", and both appear on the prompt line when keys are
        // shown; for "1" the two forms are equal, so it is listed once.
        if (list.lower_case_too && upper(option.key) != lower(option.key)) accepted.choices.push_back(lower(option.key));
    }
    return ask_choice(console, question, accepted);
}

bool confirm(Console& console, const Text& question, std::optional<bool> default_answer) {
    Text prompt = question;
    prompt.append(" [y/n]", CHOICES);
    if (default_answer) prompt.append(*default_answer ? " (y)" : " (n)", DEFAULT);
    prompt.append(": ");
    for (;;) {
        console.write(prompt);
        std::string answer = console.read_line();
        if (answer.empty() && default_answer) return *default_answer;
        if (answer == "y" || answer == "Y") return true;
        if (answer == "n" || answer == "N") return false;
        console.print("Please enter Y or N", styles::RED);
    }
}

std::string ask_text(Console& console, const Text& question, const TextOptions& options) {
    Text prompt = question;
    // A default kept off the screen here is still taken on an empty answer below.
    if (options.default_value && options.show_default && !options.password)
        prompt.append(" (" + *options.default_value + ")", DEFAULT);
    prompt.append(": ");
    console.write(prompt);
    std::string answer = console.read_line(options.password);
    if (answer.empty() && options.default_value) return *options.default_value;
    return answer;
}

}  // namespace gravlin::ui
