// Menu entry 5: copy the message history of one source channel into one target channel.
#include <charconv>
#include <chrono>
#include <stdexcept>

#include "net/text.hpp"
#include "src/failure.hpp"
#include "src/json_text.hpp"
#include "src/ui/app.hpp"
#include "src/ui/history_checks.hpp"
#include "src/ui/progress.hpp"
#include "src/ui/progress_adapter.hpp"
#include "src/ui/prompt.hpp"
#include "src/ui/table.hpp"
#include "src/utf8.hpp"

namespace gravlin {

using ui::Text;
using Json = nlohmann::ordered_json;
namespace styles = ui::styles;

namespace {

// Only the path of a jump link is fixed; this is the web host operators open it on.
constexpr const char* DISCORD_WEB_BASE = "https://discord.com";

// A channel without a string name gets a placeholder for display. find() on a JSON value that is
// not an object gives end(), so such an entry ends here too.
std::string channel_name(const Json& channel) {
    if (auto it = channel.find("name"); it != channel.end() && it->is_string()) return it->get<std::string>();
    return "Unnamed Channel";
}

// Compares the real name only. Going through channel_name would let a source called "Unnamed
// Channel" match a target that has no name.
bool named(const Json& channel, const std::string& name) {
    auto it = channel.find("name");
    return it != channel.end() && it->is_string() && it->get<std::string>() == name;
}

// The id as text, so that ids sent as strings and ids held elsewhere as strings compare alike. An
// entry without an id gives nullopt, which equals no string.
std::optional<std::string> channel_id(const Json& channel) {
    if (!channel.is_object() || !channel.contains("id")) return std::nullopt;
    return id_text(channel["id"]);
}

// The pointer leads into `channels`, so that list must outlive it and stay unchanged while it is
// used.
const Json* find_by_id(const Json& channels, const std::string& id) {
    for (const auto& ch : channels)
        if (channel_id(ch) == id) return &ch;
    return nullptr;
}

// The match is exact, and among channels of the same name the first in the list wins.
const Json* find_by_name(const Json& channels, const std::string& name) {
    for (const auto& ch : channels)
        if (named(ch, name)) return &ch;
    return nullptr;
}

// The target the state store maps the source to, else the first one of the same name.
const Json* suggestion_for(const MigrationState& state, const Json& targets, const discord::Channel& source) {
    // A mapping counts only while its channel is still in the list. If that channel was deleted,
    // or the stored id is empty, the search by name decides.
    if (auto mapped = state.get_corvane_channel_id(SourceId(source.id)); mapped && !mapped->empty())
        if (const Json* ch = find_by_id(targets, *mapped)) return ch;
    return find_by_name(targets, source.name);
}

Text choice_question(const std::string& question, const std::string& hint) {
    return Text(question + " [").append(hint, styles::BOLD_CYAN).append("]");
}

// The id a link ends with, or a bare id.
std::uint64_t message_id_of(const std::string& answer) {
    const auto slash = answer.rfind('/');
    const std::string last = slash == std::string::npos ? answer : answer.substr(slash + 1);
    std::uint64_t id = 0;
    auto [end, ec] = std::from_chars(last.data(), last.data() + last.size(), id);
    // from_chars stops at the first character that is no digit, so the end is checked as well:
    // "345?x" is refused instead of being read as 345. A number too large for 64 bits sets ec.
    if (ec != std::errc() || end != last.data() + last.size() || last.empty())
        throw std::invalid_argument("'" + last + "' is not a message id");
    return id;
}

// Turns the scan's counts into the cost of the copy. It is printed after each scan, so a second
// scan that takes in private threads gets its own table.
void print_estimates(ui::Console& console, const MigrationEngine::HistoryStats& stats, std::chrono::seconds delay) {
    const auto n = [](auto v) { return std::to_string(v); };
    const auto count = [](int v) { return Text(std::to_string(v), styles::BOLD_CYAN); };
    ui::Table table;
    table.title(Text("Migration Summary & Estimates"))
        .header_style(styles::BOLD_CORVANE)
        .add_column({.header = "Item", .width = 15})
        .add_column({.header = "Count", .width = 10, .align = Text::Align::RIGHT})
        .add_column({.header = "Overhead/Details"});
    // Built with +=: g++ 12 warns falsely (-Wrestrict) on "literal" + a string result here.
    std::string messages_detail("~");
    // With a delay of 2 seconds, 120 messages show as "~240s delay" and 120 API writes. Only the
    // configured waiting time is counted, not the time the transfers take.
    messages_detail += n(stats.messages * delay.count()) + "s delay (rate limiting), " + n(stats.messages) + " API writes";
    table.add_row({Text("Messages"), count(stats.messages), Text(messages_detail)});
    // 3 threads show as 6 marker messages, two for each thread, and 3 history fetches.
    table.add_row({Text("Threads"), count(stats.threads),
                   Text(n(stats.threads * 2) + " extra marker messages, " + n(stats.threads) +
                        " extra history fetches")});
    table.add_row({Text("Attachments"), count(stats.attachments),
                   Text(n(stats.attachments) + " downloads and uploads (bandwidth & API calls)")});
    // The row appears only when there is something to report, and it is the one place in the table
    // that names content the copy leaves out.
    if (stats.private_threads > 0)
        table.add_row({Text("Private threads"), count(stats.private_threads),
                       Text(private_threads_text(stats.private_threads) + " not copied", styles::YELLOW)});
    console.blank_line();
    console.print_lines(table.render(console.width()));
}

void warn_if_content_unreadable(ui::Console& console, const MigrationEngine::HistoryStats& stats) {
    // An empty scan does not count as unreadable, so a start point with nothing after it brings no
    // warning. The warning does not stop the copy; the operator still decides at the final
    // question.
    if (!content_unreadable(stats)) return;
    console.blank_line();
    // Short lines: the console does not wrap, and a terminal would break words.
    console.print("Warning: the Discord bot appears to lack the Message Content intent.", styles::BOLD_YELLOW);
    console.print("Every scanned message is empty (no text, no files): the copies would be blank.",
                  styles::BOLD_YELLOW);
    console.print("Enable it in the Discord developer portal: the bot's page, \"Bot\" settings,", styles::BOLD_YELLOW);
    console.print("\"Message Content Intent\" (" + std::string(DISCORD_WEB_BASE) + "/developers/applications).",
                  styles::BOLD_YELLOW);
}

// Only tells the operator; the question that follows in message_history_steps is where the copy
// can still be refused.
void warn_history_goes_public(ui::Console& console, const std::string& source_name, const std::string& target_name) {
    console.blank_line();
    console.print("Warning: #" + source_name + " is private in Discord, but Corvane #" + target_name + " is not:",
                  styles::BOLD_YELLOW);
    console.print("its @everyone overwrite does not hide it, so every member of the community sees it.",
                  styles::BOLD_YELLOW);
    console.print("Menu entry 2, option 2 copies the permissions first.", styles::BOLD_YELLOW);
}

// The source channel picked from `sources` (not empty), or absent for Back.
std::optional<discord::Channel> ask_source_channel(ui::Console& console, const std::vector<discord::Channel>& sources) {
    console.blank_line();
    console.print("Select Source Discord Channel:", styles::BOLD);
    // There is no default key: a bare Enter must not pick a channel.
    ui::OptionList options{{}, std::nullopt, false, true};
    // The keys count from 1 in list order, and the index computed from the answer below depends on
    // that order.
    for (std::size_t i = 0; i < sources.size(); ++i) options.options.push_back({std::to_string(i + 1), Text(sources[i].name)});
    options.options.push_back({"B", Text("Back")});
    const std::string picked = ui::ask_option(
        console, choice_question("Select Discord Channel", "(1-" + std::to_string(sources.size()) + ")/B"), options);
    if (picked == "B") return std::nullopt;
    // Anything but B is one of the numbers offered above, so "3" gives sources[2]. A new lettered
    // option has to be handled before this line, since stoul throws on a letter.
    return sources[std::stoul(picked) - 1];
}

// Where the operator finds the channel's first message, and what it says.
void print_oldest(ui::Console& console, const std::string& server_id, const discord::Channel& source,
                  const discord::Message& oldest) {
    console.blank_line();
    console.print("Channel Found!", styles::BOLD_GREEN);
    console.print(Text("Oldest Message Link: " + std::string(DISCORD_WEB_BASE) + "/channels/" + server_id + "/" +
                       std::to_string(source.id) + "/" + std::to_string(oldest.id)));
    console.print(Text("Author: ").append(oldest.author.display_name(), styles::BLUE));
    // The dots are added even when the whole message fits. Line feeds in the content show as
    // blanks, because print() puts one line out per call.
    console.print(Text("Content Preview: " + std::string(utf8_prefix(oldest.content, 100)) + "..."));
}

// "Y" (from the oldest message), "M" (from a message given), "C" (continue; offered with
// `resume_from` only) or "B".
std::string ask_start(ui::Console& console, const std::optional<MigrationEngine::ContinuePoint>& resume_from) {
    // The returned key steers message_history_steps: B leaves, M asks for a message, C continues
    // an earlier copy, and Y needs no further input.
    console.blank_line();
    ui::OptionList options{{{"Y", Text("Yes, start from oldest message", styles::GREEN)},
                            {"M", Text("Provide Specific message link or ID")}},
                           "Y"};
    // C exists only when there is a point to continue from, so a returned C means that
    // `resume_from` holds a value.
    if (resume_from)
        options.options.push_back({"C", Text("Continue after the last copied message (" +
                                             discord::format_utc_seconds(resume_from->last_copied) + " UTC)")});
    options.options.push_back({"B", Text("Back")});
    return ui::ask_option(console, Text("Start migration"), options);
}

// What the copy involves, from `continued` when the operator continues a copy, else after
// `after`. The references are the caller's, alive across the call.
net::awaitable<MigrationEngine::HistoryStats> scan_history(
    ui::Console& console, MigrationEngine& engine, ScreenSteps& steps, std::uint64_t source_id,
    const std::optional<MigrationEngine::ContinuePoint>& continued, std::optional<std::uint64_t> after) {
    // Counts what the copy would handle without copying. It must be given the same `continued` and
    // `after` as copy_history, or the estimate describes a different range.
    console.blank_line();
    console.print("Analyzing channel content...", styles::YELLOW);
    ui::Progress progress(console, false);
    const int task = progress.add_task(Text("Scanning history...", styles::CYAN), std::nullopt);
    const MigrationEngine::CountProgress on_count =
        ProgressAdapter(progress, task, styles::CYAN).counts("Scanned ", " items...");
    MigrationEngine::HistoryStats stats;
    // A continue point takes precedence and `after` is then ignored. Without either, the scan
    // covers the channel from its oldest message.
    if (continued) stats = co_await steps.running(engine.analyze_continuation(source_id, *continued, on_count));
    else stats = co_await steps.running(engine.analyze_migration(source_id, after, on_count));
    co_return stats;
}

// The copy itself, as scan_history counted it; the messages handled. The references are the
// caller's, alive across the call.
net::awaitable<int> copy_history(ui::Console& console, MigrationEngine& engine, ScreenSteps& steps,
                                 std::uint64_t source_id, std::string target_id,
                                 const std::optional<MigrationEngine::ContinuePoint>& continued,
                                 std::optional<std::uint64_t> after) {
    // Mirrors the choice made in scan_history, continuing when `continued` is set and otherwise
    // starting after `after`, but goes through steps.copy instead of steps.running.
    console.blank_line();
    console.print("Starting Migration...", styles::BOLD_GREEN);
    ui::Progress progress(console);
    const int task = progress.add_task(Text("Migrating messages...", styles::CYAN), std::nullopt);
    const MigrationEngine::CountProgress on_count =
        ProgressAdapter(progress, task, styles::CYAN).counts("Migrated ", " messages...");
    int copied = 0;
    // `target_id` is moved in both branches, of which only one runs.
    if (continued) copied = co_await steps.copy(engine.continue_messages(source_id, std::move(target_id), *continued, on_count));
    else copied = co_await steps.copy(engine.migrate_messages(source_id, std::move(target_id), after, on_count));
    co_return copied;
}

}  // namespace

net::awaitable<void> MigrationCLI::migrate_message_history() {
    console.blank_line();
    console.print("Message History Migration (Manual Selection)", styles::BOLD);
    // Checked before run_screen, so an invalid configuration is reported without trying to
    // connect.
    if (!tokens_valid) {
        console.print("Error: You must have a valid configuration (Option 6) to migrate messages.", styles::BOLD_RED);
        co_return;
    }
    ScreenRun screen;
    screen.connecting = "Fetching Discord channels...";
    screen.failed = "Migration encountered an error: ";
    // The closure is a named local because the coroutine reads `this` from it, so it has to live
    // until run_screen is done.
    auto body = [this](ScreenSteps& steps) -> net::awaitable<void> { co_await message_history_steps(steps); };
    co_await run_screen(std::move(screen), body);
}

// Walks the operator from source and target through the start point, the scan and the warnings to
// the final question, and copies after a yes. Leaving early is a plain co_return, and until that
// yes no message is copied, though choosing the target may already have created a channel.
net::awaitable<void> MigrationCLI::message_history_steps(ScreenSteps& steps) {
    std::vector<discord::Channel> sources;
    sources = co_await engine->discord_reader.get_channels();
    steps.connected();
    if (sources.empty()) {
        console.print("No text channels found in Discord server.", styles::YELLOW);
        co_return;
    }

    const auto picked = ask_source_channel(console, sources);
    if (!picked) co_return;
    // Copied into this frame, as the name and id are needed until the copy is over.
    const discord::Channel source = *picked;

    std::optional<Json> target;
    target = co_await choose_history_target(source);
    if (!target) co_return;

    std::optional<discord::Message> oldest;
    {
        // The status lives in its own block so that it is gone before the next line is printed or
        // the next question asked.
        ui::Status status(console, Text("Fetching first message...", styles::YELLOW));
        oldest = co_await engine->discord_reader.get_first_message(source.id);
    }
    if (!oldest) {
        console.print("Source channel appears to be empty. Nothing to migrate.", styles::YELLOW);
        co_return;
    }
    print_oldest(console, config.discord_server_id, source, *oldest);

    // Offered once a copy of this channel has begun: it goes on exactly where that one stopped.
    const auto resume_from = engine->continue_point(source.id, *oldest);
    const std::string start = ask_start(console, resume_from);
    if (start == "B") co_return;
    const bool continuing = start == "C";
    // Absent means from the oldest message. It stays absent for Y, and also for M when
    // history_start_point could not find the message.
    std::optional<std::uint64_t> after;
    if (start == "M") {
        after = co_await history_start_point(source.id);
    }

    // Set for C only, while `after` is set for M only, so the scan and the copy never get both.
    const std::optional<MigrationEngine::ContinuePoint> continued = continuing ? resume_from : std::nullopt;
    // The flag belongs to the engine, which outlives this screen, so a yes from an earlier copy
    // would still hold. It has to be cleared before the first scan, which is to report the private
    // threads it leaves out.
    engine->copy_private_threads = false;
    MigrationEngine::HistoryStats stats;
    stats = co_await scan_history(console, *engine, steps, source.id, continued, after);

    warn_if_content_unreadable(console, stats);
    print_estimates(console, stats, config.migration.rate_limit_delay);
    // Counted again with them, so the estimate stays what the copy posts.
    if (stats.private_threads > 0 && ask_private_threads(console, stats.private_threads)) {
        // Set before the second scan so that the scan counts these threads, and left set so that
        // copy_history takes them along.
        engine->copy_private_threads = true;
        stats = co_await scan_history(console, *engine, steps, source.id, continued, after);
        print_estimates(console, stats, config.migration.rate_limit_delay);
    }

    const std::string target_name = channel_name(*target);
    // The target is judged first because that needs no request. Only when it is open to everyone
    // is the source examined, which may mean reading its category.
    if (!hidden_from_everyone(*target, config.corvane_community_id)) {
        bool hidden = false;
        hidden = co_await source_is_private(engine->discord_reader, source);
        if (hidden) warn_history_goes_public(console, source.name, target_name);
    }
    console.blank_line();
    const Text question = Text("Migrate messages from Discord ")
                              .append("#" + source.name, styles::CYAN)
                              .append(" to Corvane ")
                              .append("#" + target_name, styles::CORVANE)
                              .append("?");
    if (!ui::confirm(console, question)) co_return;

    int copied = 0;
    // Gets the same `continued` and `after` as the scans, so the copy covers the range the
    // operator saw estimated and agreed to.
    copied = co_await copy_history(console, *engine, steps, source.id, id_text((*target)["id"]), continued, after);
    console.blank_line();
    console.print("Success! " + std::to_string(copied) + " messages migrated to " + target_name + ".",
                  styles::BOLD_GREEN);
}

// Returns the target's JSON by value because the fetched list dies with this coroutine. The caller
// needs more than the id: it reads the name and the permission overwrites too. Absent means Back,
// no channels, or a failed creation.
net::awaitable<std::optional<Json>> MigrationCLI::choose_history_target(discord::Channel source) {
    Json targets;
    {
        ui::Status status(console, Text("Fetching Corvane channels...", styles::YELLOW));
        targets = co_await engine->corvane_writer.get_channels();
    }
    if (!targets.is_array() || targets.empty()) {
        console.print("No channels found in Corvane community.", styles::YELLOW);
        co_return std::nullopt;
    }
    // Points into `targets`, which must not be changed before the answer has been handled.
    const Json* suggestion = suggestion_for(engine->state, targets, source);

    console.blank_line();
    console.print("Select Target Corvane Channel:", styles::BOLD);
    ui::OptionList target_options{{}, std::nullopt, false, true};
    for (std::size_t i = 0; i < targets.size(); ++i)
        target_options.options.push_back({std::to_string(i + 1), Text(channel_name(targets[i]))});
    // With 12 channels and a suggestion the hint reads "(1-12)/B/N/Y"; without one the /Y is
    // missing.
    std::string hint = "(1-" + std::to_string(targets.size()) + ")/B/N";
    if (suggestion) {
        target_options.options.push_back(
            {"Y", Text(channel_name(*suggestion), styles::BOLD_GREEN).append(" (auto-matched)")});
        hint += "/Y";
        // Enter accepts the suggestion. Without a suggestion there is no default, and the operator
        // has to choose.
        target_options.default_key = "Y";
    }
    target_options.options.push_back({"N", Text("Create new channel")});
    target_options.options.push_back({"B", Text("Back")});
    const std::string answer = ui::ask_option(console, choice_question("Select Corvane Channel", hint), target_options);
    if (answer == "B") co_return std::nullopt;
    // Y is offered only along with a suggestion, so the pointer is not null here.
    if (answer == "Y") co_return *suggestion;
    // What remains besides N is a number counted from 1, so "1" is targets[0]. The letters must be
    // handled before this conversion.
    if (answer != "N") co_return targets[std::stoul(answer) - 1];

    // A target that already has the source's name is taken instead of creating a second one. This
    // holds even when the suggestion was a different, mapped channel.
    if (const Json* same = find_by_name(targets, source.name)) co_return *same;
    std::string created;
    {
        ui::Status status(console, Text("Creating Corvane channel #" + source.name + "...", styles::YELLOW));
        created = co_await engine->create_target_channel(source);
    }
    // An empty id is how the engine reports here that no channel was made. It ends the screen
    // quietly, while an exception goes on to the caller.
    if (created.empty()) {
        console.print("Failed to create channel.", styles::BOLD_RED);
        co_return std::nullopt;
    }
    Json refreshed;
    // Creation yields just an id, so the list is read again to get the full entry, with the
    // overwrites that the privacy check looks at.
    refreshed = co_await engine->corvane_writer.get_channels();
    const Json* made = find_by_id(refreshed, created);
    // Stopping here, before the scan, costs the operator nothing; going on would copy nowhere.
    if (!made) throw std::runtime_error("The new channel " + created + " is not among the community's channels");
    co_return *made;
}

// Turns a pasted link or id into the point the history starts after. A bad link, a failed lookup
// and an unknown message all give an absent value, which means from the beginning; the operator is
// told and still has the final question ahead.
net::awaitable<std::optional<std::uint64_t>> MigrationCLI::history_start_point(std::uint64_t source_channel_id) {
    // A link pasted from a browser often brings a blank along; it must not send the copy back
    // to the oldest message.
    const std::string answer(net::trim(ui::ask_text(console, Text("Enter Discord Message Link"))));
    std::optional<std::uint64_t> after;
    std::optional<discord::Message> found;
    bool looked_up = false;
    std::exception_ptr failure;
    try {
        // Parsing and fetching share one try block, so a malformed id and a failed request are
        // handled alike below.
        const std::uint64_t id = message_id_of(answer);
        found = co_await engine->discord_reader.get_message(source_channel_id, id);
        looked_up = true;
    } catch (const std::exception&) {
        failure = std::current_exception();
    }
    if (failure) {
        // Cancellation must go on up. Treated as a bad link, it would let the screen carry on
        // after it was told to stop.
        if (net::is_cancellation(failure)) std::rethrow_exception(failure);
        console.print("Error parsing link: " + failure_text(failure) + ". Starting from beginning.", styles::RED);
    } else if (looked_up && !found) {
        console.print("Warning: Message ID not found in this channel. Starting from beginning.", styles::RED);
    } else if (found) {
        // The history starts strictly after this point, so the named message is the first copied.
        after = found->id - 1;
        console.print("Confirmed: Starting from " + found->author.display_name() + "'s message.", styles::GREEN);
    }
    co_return after;
}

}  // namespace gravlin
