/*
 * Tests the console kit from the bottom up: column widths and styled text, then boxes and tables,
 * then prompts, and last the live displays. Console tests go through Scripted, which feeds answers
 * from a string and captures the raw output, with options that switch colour and terminal
 * behaviour. Output is compared byte for byte where the sequence matters, or replayed through
 * screen_rows where the visible result matters. Displays that redraw on a timer run inside
 * net::run with a changed clock speed, and leaving their scope is what ends them.
 */
#include "src/ui/console.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <regex>
#include <sstream>

#include "net/async.hpp"
#include "net/clock.hpp"
#include "net/log.hpp"
#include "src/ui/box.hpp"
#include "src/ui/console_log_sink.hpp"
#include "src/ui/display_width.hpp"
#include "src/ui/progress.hpp"
#include "src/ui/prompt.hpp"
#include "src/ui/table.hpp"
#include "support/terminal_screen.hpp"

namespace {

using gravlin::ui::Console;
using gravlin::ui::ConsoleOptions;
using gravlin::ui::Text;
namespace ui = gravlin::ui;
namespace styles = gravlin::ui::styles;

// A console on scripted input and captured output.
struct Scripted {
    // Members are initialised in declaration order, so in and out must stay declared before
    // console, whose constructor takes both.
    explicit Scripted(std::string input = "", ConsoleOptions options = {}) : in(std::move(input)), console(in, out, options) {}
    std::istringstream in;
    std::ostringstream out;
    Console console;
};

TEST(DisplayWidth, CountsTerminalColumns) {
    struct Row {
        const char* text;
        int width;
    };
    // East Asian wide characters and emoji take two columns, so three of them make 6. Combining
    // marks, skin tone modifiers and the zero-width joiner add nothing, and a half-width katakana
    // counts one.
    for (auto [text, width] : {Row{"abc", 3}, Row{"", 0}, Row{"日本語", 6}, Row{"😀", 2}, Row{"⚠  Danger", 9},
                               Row{"e\u0301", 1}, Row{"👍🏽", 2}, Row{"한국", 4}, Row{"ｶ", 1}, Row{"✅ ok", 5},
                               Row{"a\u200db", 2}}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(ui::display_width(text), width);
    }
}

TEST(StyledText, EscapesOnlyWithColourAndUsesTrueColourForCorvane) {
    Text t("plain ");
    t.append("brand", styles::BOLD_CORVANE).append(" warn", styles::YELLOW);
    EXPECT_EQ(t.render(false), "plain brand warn");
    // #4641D9 becomes 70;65;217 in decimal. Each styled span is closed by its own reset, so a
    // style cannot leak into the next span, and the unstyled start gets no escape at all.
    EXPECT_EQ(t.render(true), "plain \x1b[1;38;2;70;65;217mbrand\x1b[0m\x1b[33m warn\x1b[0m");
    EXPECT_EQ(ui::Style::parse("bold #4641D9"), styles::BOLD_CORVANE);
    EXPECT_EQ(ui::Style::parse("dim red"), (ui::Style{.dim = true, .color = ui::Color::RED}));
    EXPECT_THROW(ui::Style::parse("sparkly"), std::invalid_argument);
}

// Names from the services reach the screen in spans; none of their bytes may drive the terminal.
TEST(StyledText, TextFromOutsideIsShownButNeverActedOn) {
    struct Row {
        const char* name;
        std::string text;
        std::string shown;  // plain(); a line feed stays the kit's line break
    };
    // Control characters become visible symbols, tab and CR a blank, and C1 controls or malformed
    // UTF-8 one replacement character. After a stray lead byte, decoding resumes at the very next
    // byte: in x, E2, ESC the E2 is replaced and the ESC is still seen and shown. The NUL row
    // passes its length because the literal would otherwise end at the NUL, and some literals are
    // split so that the hex escape does not swallow the 2 that follows.
    const Row rows[] = {
        {"erase screen", "a\x1b[2Jb", "a␛[2Jb"},
        {"window title", "\x1b]0;title\x07", "␛]0;title␇"},
        {"colour of its own", "\x1b[31mred\x1b[0m", "␛[31mred␛[0m"},
        {"CR LF", "one\r\ntwo", "one \ntwo"},
        {"tab", "a\tb", "a b"},
        {"NUL and DEL", std::string("a\0b\x7f", 4), "a␀b␡"},
        {"C1 CSI", "a\xc2\x9b" "2J", "a�2J"},
        {"bare 8-bit CSI byte", "a\x9b" "2J", "a�2J"},
        {"a lead byte before an ESC swallows nothing: the ESC is shown", "x\xe2\x1b[", "x�␛["},
        {"cut-short sequence at the end: one replacement", "x\xe2\x82", "x�"},
        {"quotes, slashes, unicode", "\"q\" 'q' a/b\\c: ünï 日本 😀", "\"q\" 'q' a/b\\c: ünï 日本 😀"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Text t("Created: ", styles::GREEN);
        t.append(row.text, styles::BOLD_CORVANE);
        EXPECT_EQ(t.plain(), "Created: " + row.shown);
        EXPECT_EQ(t.render(false).find('\x1b'), std::string::npos);
        // With colour, every escape is one of the kit's SGR sequences.
        const std::string coloured = t.render(true);
        // Removes the well-formed SGR sequences first; an ESC still left would have come from the
        // outside text.
        EXPECT_EQ(std::regex_replace(coloured, std::regex("\x1b\\[[0-9;]*m"), "").find('\x1b'), std::string::npos)
            << coloured;
        // A line feed survives in plain() as a break, so one_line must take it out for places that
        // have just one row.
        EXPECT_EQ(t.one_line().plain().find('\n'), std::string::npos);
        // The free function must clean text exactly as Text does, since both face the same names.
        EXPECT_EQ(ui::printable(row.text), row.shown);
    }
}

TEST(Table, AHostileCellStaysInsideItsFramedRow) {
    const std::string long_name(10000, 'n');
    ui::Table table;
    table.add_column({.header = "Discord Name"}).add_column({.header = "Status", .width = 8});
    table.add_row({Text("one\r\ntwo \x1b[2J\x1b]0;t\x07"), Text("New")});
    table.add_row({Text(long_name), Text("New")});
    auto lines = table.render(60);
    // At most 60 columns fit on a line, so 10000 characters need more than 166 lines; fewer would
    // mean that the name was cut. The assertion also guards the index used below.
    ASSERT_GT(lines.size(), 10000u / 60);
    for (const auto& line : lines) {
        EXPECT_EQ(line.width(), lines.front().width()) << line.plain();
        EXPECT_EQ(line.render(false).find('\x1b'), std::string::npos);
    }
    EXPECT_TRUE(lines[3].plain().starts_with("│ one  two ␛[2J␛]0;t␇ ")) << lines[3].plain();
}

TEST(Console, ALiveLineStaysOneRowWhateverItsText) {
    Scripted s("", {.color = false, .terminal = true, .width = 40});
    struct Live : ui::LiveLine {
        Text live_text() const override { return Text("Creating " + std::string(500, 'x') + "\nsecond\x1b[2J"); }
    } live;
    // The console keeps this pointer in order to redraw, and live is destroyed before s, so
    // clear_live has to come first.
    s.console.set_live(&live);
    // Copied before clear_live, which adds its own erasing output to the same stream.
    const std::string drawn = s.out.str();
    s.console.clear_live(&live);
    EXPECT_EQ(drawn.find('\n'), std::string::npos) << drawn;
    EXPECT_EQ(drawn.find('\x1b'), std::string::npos) << drawn;
    // One column less than the width of 40: "Creating " takes 9, then come 29 x and the ellipsis.
    // Filling the last column could make a terminal wrap to a second row.
    EXPECT_EQ(ui::display_width(drawn), 39);  // the carriage return counts nothing
    EXPECT_TRUE(drawn.ends_with("xx…")) << drawn;
    EXPECT_EQ(testing_support::screen_rows(s.out.str()), std::vector<std::string>{""});
}

TEST(StyledText, WrapsAtBlanksAndHardBreaksLongWords) {
    struct Row {
        const char* name;
        const char* text;
        int width;
        std::vector<std::string> lines;
    };
    // The blank at a break is dropped, so "alpha beta" fills exactly 10 columns. Wide characters
    // count two, which puts two of them on a line of 4. Empty text still yields one empty line.
    const Row rows[] = {
        {"fits", "short", 10, {"short"}},
        {"at blank", "alpha beta gamma", 10, {"alpha beta", "gamma"}},
        {"long word", "abcdefghijkl", 5, {"abcde", "fghij", "kl"}},
        {"line feeds", "a\nb", 10, {"a", "b"}},
        {"wide chars", "日本語です", 4, {"日本", "語で", "す"}},
        {"empty", "", 4, {""}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<std::string> got;
        for (const auto& l : Text(row.text).wrap(row.width)) got.push_back(l.plain());
        EXPECT_EQ(got, row.lines);
    }
    // Breaking inside a styled text must carry the spans along, so the second line starts with the
    // green one.
    auto styled = (Text("red ", styles::RED).append("green", styles::GREEN)).wrap(5);
    ASSERT_EQ(styled.size(), 2u);
    EXPECT_EQ(styled[1].spans().front().style, styles::GREEN);
}

TEST(Box, FitsItsTextAndCentresATitle) {
    auto lines = ui::box("Corvane Gravlin", styles::BOLD_BLUE);
    std::vector<std::string> plain;
    for (const auto& l : lines) plain.push_back(l.plain());
    // The text is 15 columns wide, and a blank on either side makes the horizontal border 17.
    EXPECT_EQ(plain, (std::vector<std::string>{"╭─────────────────╮", "│ Corvane Gravlin │", "╰─────────────────╯"}));
    // Position 0 means the escape comes before the left border, so the style covers the frame as
    // well as the text.
    EXPECT_EQ(lines[1].render(true).find("\x1b[1;34m"), 0u);

    auto panel = ui::box({Text("ab"), Text("日本")}, {}, Text("Title"));
    // Rows of 2 and 4 columns must be padded to the same width, which the longer title sets here.
    for (const auto& l : panel) EXPECT_EQ(l.width(), panel.front().width()) << l.plain();
    EXPECT_NE(panel.front().plain().find(" Title "), std::string::npos);
}

TEST(Table, AlignsColumnsByDisplayWidthAndWrapsLongCells) {
    ui::Table table;
    table.title(Text("Summary"))
        .add_column({"Item", 6, Text::Align::LEFT, {}})
        .add_column({"Count", std::nullopt, Text::Align::RIGHT, {}})
        .add_column({"Status", std::nullopt, Text::Align::CENTER, {}});
    table.add_row({Text("日本"), Text("7"), Text("NEW")});
    table.add_row({Text("a"), Text("12345")});
    std::vector<std::string> plain;
    for (const auto& l : table.render(80)) plain.push_back(l.plain());
    // Item is fixed at 6 columns plus a blank on either side, so its border is 8 long, and 日本,
    // being 4 columns wide, gets two extra blanks. Count takes its width of 5 from both header and
    // data. The borders add up to 27 columns, over which the title is centred with 10 blanks on
    // either side. The second row has two cells, and the missing third is drawn blank.
    EXPECT_EQ(plain, (std::vector<std::string>{
                         "          Summary          ",
                         "┌────────┬───────┬────────┐",
                         "│ Item   │ Count │ Status │",
                         "├────────┼───────┼────────┤",
                         "│ 日本   │     7 │  NEW   │",
                         "│ a      │ 12345 │        │",
                         "└────────┴───────┴────────┘",
                     }));

    ui::Table narrow;
    narrow.add_column({.header = "Name"}).add_column({.header = "Details"});
    narrow.add_row({Text("channel"), Text(std::string(30, 'x') + " and a long explanation that cannot fit")});
    auto lines = narrow.render(40);
    // With a single body line this table would have 5 lines: two borders, header, separator and
    // row. More than that shows that the long cell was wrapped.
    EXPECT_GT(lines.size(), 5u);
    for (const auto& l : lines) EXPECT_EQ(l.width(), lines.front().width()) << l.plain();
    EXPECT_LE(lines.front().width(), 40);
}

TEST(Table, WithoutBordersOrHeaderShowsOnlyTheCells) {
    ui::Table table;
    table.borders(false).show_header(false).add_column({"", std::nullopt, Text::Align::LEFT, styles::BOLD}).add_column({.header = ""});
    table.add_row({Text("Server Name:"), Text("Guild")});
    auto lines = table.render(80);
    ASSERT_EQ(lines.size(), 1u);
    // Without borders the cells keep their blank on either side, so two blanks stand between the
    // columns.
    EXPECT_EQ(lines[0].plain(), " Server Name:  Guild ");
    // The padding may be a span of its own, so the column's bold is accepted on either of the
    // first two spans.
    EXPECT_TRUE(lines[0].spans()[0].style.bold || lines[0].spans()[1].style.bold);
}

TEST(ChoicePrompt, RefusesUntilAnAcceptedAnswerAndUpperCasesIt) {
    struct Row {
        const char* name;
        const char* input;
        std::optional<std::string> default_answer;
        const char* answer;
        int refusals;
    };
    // Answers are matched as listed and upper-cased afterwards: q is listed and comes back as Q,
    // but f is refused because just F is listed. Empty input takes the default, or counts as a
    // refusal when there is none. A CR alone also ends an answer.
    const Row rows[] = {
        {"exact", "1\n", "Q", "1", 0},
        {"lower accepted", "q\n", "Q", "Q", 0},
        {"empty takes default", "\n", "Q", "Q", 0},
        {"unknown refused", "x\n7\n", "Q", "7", 1},
        {"lower not listed", "f\nF\n", "Y", "F", 1},
        {"no default refuses empty", "\n\nB\n", std::nullopt, "B", 2},
        {"CR LF ending", "1\r\n", "Q", "1", 0},
        {"CR ending", "1\r", "Q", "1", 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Scripted s(row.input);
        std::vector<std::string> choices{"1", "7", "Q", "q", "B", "F", "Y"};
        // Erasing an empty string removes nothing, so the other rows keep the full list.
        std::erase(choices, row.name == std::string("lower not listed") ? "q" : "");
        auto got = ui::ask_choice(s.console, Text("Select an option"), {choices, row.default_answer, true});
        EXPECT_EQ(got, row.answer);
        std::string out = s.out.str();
        int refusals = 0;
        // Counts the refusal messages by searching on from just after the last hit.
        for (auto p = out.find("Please select"); p != std::string::npos; p = out.find("Please select", p + 1)) ++refusals;
        EXPECT_EQ(refusals, row.refusals) << out;
    }
}

// With the flag on, the prompt shows the accepted answers and the default. With it off, the
// caller's text stands alone, which suits a range already spelled out in the label.
TEST(ChoicePrompt, ShowsOrHidesTheAcceptedAnswers) {
    Scripted shown("Q\n");
    ui::ask_choice(shown.console, Text("Select an option"), {{"1", "Q", "q"}, "Q", true});
    EXPECT_EQ(shown.out.str(), "Select an option [1/Q/q] (Q): ");
    Scripted hidden("1\n");
    ui::ask_choice(hidden.console, Text("Select Discord Channel [(1-1)/B]"), {{"1", "B", "b"}, std::nullopt, false});
    EXPECT_EQ(hidden.out.str(), "Select Discord Channel [(1-1)/B]: ");
}

// The first answer consumes CR and LF together, the second consumes the remaining LF and takes its
// default, and the third finds nothing. If the LF of the pair were left over, the second would
// still return 2, but the third would read an empty line and return 1 instead of throwing. End of
// input is thus not taken as an empty answer, even where a default exists.
TEST(ChoicePrompt, CR_LF_PairSplitAcrossReadsIsNotAnEmptyAnswer) {
    Scripted s("1\r\n\n");
    EXPECT_EQ(ui::ask_choice(s.console, Text("A"), {{"1", "2"}, "2", true}), "1");
    EXPECT_EQ(ui::ask_choice(s.console, Text("B"), {{"1", "2"}, "2", true}), "2");
    EXPECT_THROW(ui::ask_choice(s.console, Text("C"), {{"1"}, "1", true}), ui::EndOfInput);
}

TEST(Confirm, AcceptsYesOrNoInEitherCase) {
    struct Row {
        const char* name;
        const char* input;
        std::optional<bool> default_answer;
        bool answer;
        bool refused;
    };
    // Just the single letters count, in either case: "yes" is refused, and the prompt asks again
    // instead of falling back on its default.
    for (const auto& row : {Row{"y", "y\n", std::nullopt, true, false}, Row{"N", "N\n", std::nullopt, false, false},
                            Row{"default", "\n", true, true, false}, Row{"empty refused", "\nn\n", std::nullopt, false, true},
                            Row{"word refused", "yes\nY\n", false, true, true}}) {
        SCOPED_TRACE(row.name);
        Scripted s(row.input);
        EXPECT_EQ(ui::confirm(s.console, Text("Edit now?"), row.default_answer), row.answer);
        EXPECT_EQ(s.out.str().find("Please enter Y or N") != std::string::npos, row.refused);
    }
    Scripted eof("");
    EXPECT_THROW(ui::confirm(eof.console, Text("Sure?")), ui::EndOfInput);
}

TEST(TextPrompt, ShowsTheDefaultUnlessHidden) {
    Scripted id("\n");
    EXPECT_EQ(ui::ask_text(id.console, Text("Discord Server ID"), {"123", true, false}), "123");
    EXPECT_EQ(id.out.str(), "Discord Server ID (123): ");
    Scripted token("\nnew-token\n");
    // An empty answer returns the stored token although the prompt did not print it. The second
    // call reads the next line, and the final check covers the output of both prompts.
    EXPECT_EQ(ui::ask_text(token.console, Text("Discord Bot Token"), {"secret", false, true}), "secret");
    EXPECT_EQ(ui::ask_text(token.console, Text("Discord Bot Token"), {"secret", false, true}), "new-token");
    EXPECT_EQ(token.out.str().find("secret"), std::string::npos);
}

// What a screen offers and what it accepts come from one list.
TEST(OptionPrompt, PrintsEachOptionAndAcceptsExactlyItsKeys) {
    struct Row {
        const char* name;
        const char* input;
        bool lower_case_too;
        std::optional<std::string> default_key;
        const char* answer;
        int refusals;
        const char* prompt;
    };
    // Lower-case forms are added for letters alone, so the digits appear once and b follows B in
    // the brackets. What the brackets show is also what is accepted.
    const Row rows[] = {
        {"an offered key", "2\n", false, "B", "2", 0, "Select an option [1/2/B] (B): "},
        {"a letter in lower case when allowed", "b\n", true, "B", "B", 0, "Select an option [1/2/B/b] (B): "},
        {"a letter in lower case otherwise refused", "b\nB\n", false, "B", "B", 1, "Select an option [1/2/B] (B): "},
        {"a key not offered", "3\n1\n", true, "B", "1", 1, "Select an option [1/2/B/b] (B): "},
        {"empty takes the default", "\n", false, "B", "B", 0, "Select an option [1/2/B] (B): "},
        {"empty refused without a default", "\n2\n", false, std::nullopt, "2", 1, "Select an option [1/2/B]: "},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Scripted s(row.input);
        const ui::OptionList options{
            {{"1", Text("One")}, {"2", Text("Two")}, {"B", Text("Back")}}, row.default_key, true, row.lower_case_too};
        EXPECT_EQ(ui::ask_option(s.console, Text("Select an option"), options), row.answer);
        // The options are listed once. A refusal repeats the message and the prompt but not the
        // list, so input "3, 1" gives two prompts.
        std::string expected = std::string("(1) One\n(2) Two\n(B) Back\n") + row.prompt;
        for (int i = 0; i < row.refusals; ++i)
            expected += std::string("Please select one of the available options\n") + row.prompt;
        EXPECT_EQ(s.out.str(), expected);
    }
}

TEST(OptionPrompt, TheLineStyleLiesUnderTheLabelsOwn) {
    Scripted s("Y\n", ConsoleOptions{.color = true});
    const ui::OptionList options{{{"Y", Text("Go"), styles::BOLD_GREEN},
                                  {"3", Text("Delete  ").append("(protected)", styles::DIM)}},
                                 "Y", false};
    ui::ask_option(s.console, Text("Q"), options);
    const std::string out = s.out.str();
    // Takes the part before the prompt, whose label is the first Q in the output. The line style
    // covers the key in parentheses too, while the dim style stays on the one span that set it.
    EXPECT_EQ(out.substr(0, out.find("Q")), "\x1b[1;32m(Y) Go\x1b[0m\n(3) Delete  \x1b[2m(protected)\x1b[0m\n");
}

TEST(Progress, WithoutATerminalPrintsTheFinalStateOnce) {
    Scripted s;
    {
        ui::Progress progress(s.console);
        // Leaving the enclosing block destroys the display, and that is when its one line is
        // written.
        int task = progress.add_task(Text("Copying Channels...", styles::CYAN));
        progress.update(task, {.total = 4, .completed = 1, .description = Text("Copying Channel: a")});
        EXPECT_EQ(s.out.str(), "");
        // Sets just the completed count; the total and description from the update before must
        // remain, which gives 2 of 4, or 50%.
        progress.update(task, {.completed = 2});
    }
    std::string out = s.out.str();
    EXPECT_NE(out.find("Copying Channel: a"), std::string::npos);
    EXPECT_NE(out.find(" 50%"), std::string::npos);
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1);

    Scripted bare;
    {
        // With the second argument false, neither a bar nor a percentage may appear.
        ui::Progress progress(bare.console, false);
        progress.add_task(Text("Scanning history..."), std::nullopt);
    }
    EXPECT_EQ(bare.out.str().find("━"), std::string::npos);
    EXPECT_EQ(bare.out.str().find('%'), std::string::npos);

    Scripted status;
    { ui::Status st(status.console, Text("Validating tokens...", styles::YELLOW)); }
    // Off a terminal the status is its text and a line feed, with no spinner character.
    EXPECT_EQ(status.out.str(), "Validating tokens...\n");
}

TEST(Progress, UndeterminedTotalShowsActivityInsteadOfAPercentage) {
    Scripted s;
    ui::Progress progress(s.console);
    int task = progress.add_task(Text("Migrating messages..."), std::nullopt);
    auto line = progress.render_task(progress.task(task)).plain();
    EXPECT_NE(line.find("━"), std::string::npos);
    EXPECT_EQ(line.find('%'), std::string::npos);
    // Zero is a known total, unlike nullopt, so a percentage is shown, and 0 of 0 must come out as
    // 0% without relying on a division by zero.
    progress.update(task, {.total = 0.0});
    EXPECT_NE(progress.render_task(progress.task(task)).plain().find("  0%"), std::string::npos);
}

// On a terminal a timer on the loop redraws the display while work runs; when it stops, its
// last state stays as an ordinary line.
TEST(Progress, OnATerminalRedrawsWhileWorkRunsAndLeavesTheLastState) {
    net::ScopedClockSpeed fast(50);
    Scripted s("", {.color = false, .terminal = true});
    // The lambda is called within the same full expression as net::run, so the captures it holds
    // outlive the coroutine that uses them.
    net::run([&]() -> net::awaitable<void> {
        {
            // The block ends this display before the status starts, so the two do not compete for
            // the live line.
            ui::Progress progress(s.console);
            int task = progress.add_task(Text("Deleting channels..."));
            for (int i = 1; i <= 4; ++i) {
                co_await net::sleep(net::Duration(0.15));
                progress.update(task, {.total = 4, .completed = double(i), .description = Text("Deleting: c" + std::to_string(i))});
            }
            co_await net::sleep(net::Duration(0.15));
        }
        ui::Status status(s.console, Text("Validating tokens..."));
        co_await net::sleep(net::Duration(0.3));
    }());
    std::string out = s.out.str();
    EXPECT_NE(out.find("Deleting: c2"), std::string::npos);  // drawn while running
    // The line feed right after 100% shows that the last state was left as a finished line and not
    // erased.
    EXPECT_NE(out.find("100%\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Validating tokens..."), std::string::npos);
    EXPECT_EQ(testing_support::screen_rows(out).back(), "") << out;  // the spinner line is removed at the end
    EXPECT_EQ(out.find('\x1b'), std::string::npos) << "no escape without colour: " << out;
}

// On a terminal, printed lines go above the live line, which is redrawn after them.
TEST(Console, PrintsAboveALiveLine) {
    Scripted s("", {.color = false, .terminal = true});
    struct Live : ui::LiveLine {
        Text live_text() const override { return Text("[live]"); }
    } live;
    s.console.set_live(&live);
    s.console.print("notice");
    s.console.clear_live(&live);
    // Without colour no escape may be used, so the 6 columns of "[live]" are overwritten with 6
    // blanks between carriage returns. The order is draw, erase, print, draw again, and a last
    // erase from clear_live.
    EXPECT_EQ(s.out.str(), "\r[live]\r      \rnotice\n\r[live]\r      \r");

    Scripted coloured("", {.color = true, .terminal = true});
    coloured.console.set_live(&live);
    coloured.console.print("notice");
    coloured.console.clear_live(&live);
    // With colour the same steps use the erase-line escape, which does not depend on how wide the
    // old text was.
    EXPECT_EQ(coloured.out.str(), "\r\x1b[2K[live]\r\x1b[2Knotice\n\r\x1b[2K[live]\r\x1b[2K");
}

// A dashboard's rows under the live line: drawn and taken back whole on a colour terminal,
// left out where no escape may go.
TEST(Console, RowsBelowTheLiveLineAreErasedWithIt) {
    struct Live : ui::LiveLine {
        Text live_text() const override { return Text("[all]"); }
        // The line feed in the second row must become a blank. Drawn as a real break it would take
        // up an extra row, and the erasing below would stop one row short.
        std::vector<Text> rows_below() const override { return {Text("#a 1/2"), Text("#b\n0/5")}; }
    } live;
    Scripted coloured("", {.color = true, .terminal = true});
    coloured.console.set_live(&live);
    coloured.console.print("done");
    coloured.console.clear_live(&live);
    // The cursor rests on the lowest of three rows, so the erasing clears that row and goes up and
    // clears twice more, ending where the live line began.
    const std::string erase_three = "\r\x1b[2K\x1b[1A\r\x1b[2K\x1b[1A\r\x1b[2K";
    EXPECT_EQ(coloured.out.str(), "\r\x1b[2K[all]\n#a 1/2\n#b 0/5" + erase_three + "done\n\r\x1b[2K[all]\n#a 1/2\n#b 0/5" +
                                      erase_three);
    EXPECT_EQ(testing_support::screen_rows(coloured.out.str()), (std::vector<std::string>{"done", ""}));

    Scripted plain("", {.color = false, .terminal = true});
    plain.console.set_live(&live);
    plain.console.clear_live(&live);
    // Going up a row needs an escape, so without colour the extra rows are left out and the 5
    // columns of "[all]" are blanked.
    EXPECT_EQ(plain.out.str(), "\r[all]\r     \r");
}

// What the tool prints while a live display runs (a writer's failure line, a log record on
// standard output at DEBUG) shares the terminal with it: the line must come out whole and plain,
// with the display drawn again on the row below it.
class LiveDisplayOutput : public ::testing::Test {
protected:
    // The log sinks and the threshold are shared by the whole process, so every test of this
    // fixture starts from an empty set of sinks.
    void SetUp() override {
        net::log::reset_sinks();
        net::log::set_threshold(net::log::Level::DEBUG);
    }
    // Runs after a failed assertion too, so neither a sink on a test's console nor the DEBUG
    // threshold carries over to other tests.
    void TearDown() override {
        net::log::reset_sinks();
        net::log::set_threshold(net::log::Level::WARNING);
    }
};

TEST_F(LiveDisplayOutput, ALinePrintedMeanwhileStaysWholeAndTheDisplayGoesOnBelowIt) {
    enum class Display { PROGRESS, SPINNER };
    enum class Source { WRITER_FAILURE, DEBUG_RECORD };
    struct Row {
        const char* name;
        Display display;
        Source source;
        bool color;
    };
    // Pairs both kinds of display with both sources of output; the colour row adds the check that
    // a log record brings no style of its own.
    const Row rows[] = {
        {"writer failure under a progress display", Display::PROGRESS, Source::WRITER_FAILURE, false},
        {"debug record under a status spinner", Display::SPINNER, Source::DEBUG_RECORD, false},
        {"debug record on a colour terminal stays unstyled", Display::PROGRESS, Source::DEBUG_RECORD, true},
    };
    const std::regex failure_line("Failed to create channel general: 403 Forbidden");
    // The time of day varies from run to run, so it is matched by shape; logger name, level and
    // message must match exactly.
    const std::regex log_line(R"(\d\d:\d\d:\d\d,\d{1,3} src\.core\.engine DEBUG Created category Text Channels)");
    net::ScopedClockSpeed fast(50);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Scripted s("", {.color = row.color, .terminal = true});
        net::log::add_sink(std::make_shared<ui::ConsoleLogSink>(s.console));
        std::vector<std::string> running;  // the screen while the display still runs
        net::run([&]() -> net::awaitable<void> {
            // Held through the common base so that one coroutine body serves both displays. It is
            // destroyed when the coroutine ends, which is what writes or removes the final row.
            std::unique_ptr<ui::LiveLine> display;
            if (row.display == Display::PROGRESS) {
                auto progress = std::make_unique<ui::Progress>(s.console);
                int task = progress->add_task(Text("Copying Channels..."));
                // Completed at once, so the row left behind at the end must read 100%.
                progress->update(task, {.total = 4, .completed = 4});
                display = std::move(progress);
            } else {
                display = std::make_unique<ui::Status>(s.console, Text("Validating tokens...", styles::YELLOW));
            }
            co_await net::sleep(net::Duration(0.25));  // the timer redraws a few times
            if (row.source == Source::WRITER_FAILURE) {
                // The way the writer and the engine print: through their LinePrinter.
                gravlin::LinePrinter& lower_rooms = s.console;
                lower_rooms.print_line("Failed to create channel general: 403 Forbidden");
            }
            else
                net::log::get("src.core.engine").debug("Created category {}", "Text Channels");
            co_await net::sleep(net::Duration(0.25));
            // Taken while display is still alive, because its destruction changes the screen. At
            // this point the printed line and the display must be the only two rows.
            running = testing_support::screen_rows(s.out.str());
        }());
        // The sink was built on this iteration's console, so it has to go before s does.
        net::log::reset_sinks();

        const std::string out = s.out.str();
        const auto& line = row.source == Source::WRITER_FAILURE ? failure_line : log_line;
        const char* live = row.display == Display::PROGRESS ? "Copying Channels..." : "Validating tokens...";
        // Asserted, not just expected, because both rows are indexed next.
        ASSERT_EQ(running.size(), 2u) << out;
        EXPECT_TRUE(std::regex_match(running[0], line)) << running[0];
        EXPECT_NE(running[1].find(live), std::string::npos) << running[1];
        // Written on an erased row and without escapes of its own.
        EXPECT_NE(out.find((row.color ? "\x1b[2K" : "\r") + running[0] + "\n"), std::string::npos) << out;
        // With colour the redraws contain escapes of their own, so a ban on ESC in the whole
        // output makes sense in the plain case alone.
        if (!row.color) {
            EXPECT_EQ(out.find('\x1b'), std::string::npos) << out;
        }

        // A finished progress display keeps its row, which with the printed line and the empty
        // cursor row makes three. The spinner's row is wiped and becomes the empty one, which
        // makes two.
        auto ended = testing_support::screen_rows(out);
        if (row.display == Display::PROGRESS) {
            ASSERT_EQ(ended.size(), 3u) << out;
            EXPECT_NE(ended[1].find("Copying Channels..."), std::string::npos) << ended[1];
            EXPECT_NE(ended[1].find("100%"), std::string::npos) << ended[1];
        } else {
            ASSERT_EQ(ended.size(), 2u) << out;  // the spinner's row is left empty
        }
        // The end of the display must not touch the line printed above it.
        EXPECT_EQ(ended.front(), running[0]);
        EXPECT_EQ(ended.back(), "");
    }
}

}  // namespace
