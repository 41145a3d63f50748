// Connection validation of MigrationCLI: both sides at once, within one limit for the two.
#include <algorithm>

#include "net/clock.hpp"
#include "src/failure.hpp"
#include "src/json_text.hpp"
#include "src/ui/app.hpp"
#include "src/ui/progress.hpp"

namespace gravlin {

using ui::Text;
namespace styles = ui::styles;

namespace {

// One limit for both validations together, not for each.
constexpr net::Duration VALIDATION_TIMEOUT{10.0};

// An absent name may be held as something other than a string, so the type is tested before get,
// which would throw on it.
bool is_named(const nlohmann::ordered_json& value) { return value.is_string() && !value.get<std::string>().empty(); }

using DiscordCheck = net::Task<DiscordReader::Validation>;
using CorvaneCheck = net::Task<CorvaneWriter::Validation>;

// Asks done() first, since a task still running has neither an error nor a result to read. Results
// are stored only after a normal finish; on a timeout or an error this function leaves the stored
// values alone.
void show_discord_check(MigrationCLI& cli, DiscordCheck& discord) {
    auto& console = cli.console;
    if (!discord.done()) {
        console.print("Discord bot token validation timed out after 10 seconds.", styles::BOLD_RED);
        // Only asks the task to stop; validate_config waits for its end.
        discord.cancel();
    } else if (auto error = discord.exception()) {
        console.print("Discord validation failed with error: " + failure_text(error), styles::BOLD_RED);
    } else {
        const auto v = discord.result();
        cli.validation_results["discord_token"] = v.token;
        cli.validation_results["discord_bot_name"] = optional_text(v.bot_name);
        cli.validation_results["discord_server"] = v.server;
        cli.validation_results["discord_server_name"] = optional_text(v.server_name);
        // The token is judged before the server, so a bad token gives one message and not a second
        // one about the server.
        if (!v.token)
            console.print("Discord Token validation failed (Invalid Token).", styles::BOLD_RED);
        else if (!v.server)
            console.print("Discord Server ID validation failed (Invalid/Inaccessible ID).", styles::BOLD_RED);
    }
}

// The counterpart of show_discord_check with the community in place of the server. Each looks only
// at its own task, so one side's failure does not hide the other's result.
void show_corvane_check(MigrationCLI& cli, CorvaneCheck& corvane) {
    auto& console = cli.console;
    if (!corvane.done()) {
        console.print("Corvane bot token validation timed out after 10 seconds.", styles::BOLD_RED);
        corvane.cancel();
    } else if (auto error = corvane.exception()) {
        console.print("Corvane validation failed with error: " + failure_text(error), styles::BOLD_RED);
    } else {
        const auto v = corvane.result();
        cli.validation_results["corvane_token"] = v.token;
        cli.validation_results["corvane_bot_name"] = optional_text(v.bot_name);
        cli.validation_results["corvane_community"] = v.community;
        cli.validation_results["corvane_community_name"] = optional_text(v.community_name);
        if (!v.token)
            console.print("Corvane Token validation failed (Invalid Token).", styles::BOLD_RED);
        else if (!v.community)
            console.print("Corvane Community ID validation failed (Invalid/Inaccessible ID).", styles::BOLD_RED);
    }
}

// Starts both checks, waits for them within the one limit and shows what each found. `cli`,
// `discord` and `corvane` are validate_config's, alive across the call; the tasks are left to
// it to stop, whatever happens here.
net::awaitable<void> run_validation_checks(MigrationCLI& cli, DiscordCheck& discord, CorvaneCheck& corvane) {
    // Both tasks are spawned before the first wait, so they run side by side and the slower one
    // decides the time.
    discord = DiscordCheck::spawn(cli.engine->discord_reader.validate());
    corvane = CorvaneCheck::spawn(cli.engine->corvane_writer.validate());
    // A fixed end point lets the second wait use only what the first left over: if Discord takes 4
    // seconds, Corvane has up to 6 more.
    const auto deadline = net::Clock::now() + VALIDATION_TIMEOUT;
    // When this wait runs out the limit is spent, so Corvane gets no wait of its own. If it has
    // finished meanwhile, its result is still shown.
    if (co_await discord.wait_for(VALIDATION_TIMEOUT)) {
        const net::Duration left = deadline - net::Clock::now();
        // The clamp covers a first wait that ended just at the deadline, where the remainder can
        // fall below zero. The returned flag is not needed because show_corvane_check asks the
        // task itself.
        [[maybe_unused]] bool done = co_await corvane.wait_for(std::max(left, net::Duration(0)));
    }
    show_discord_check(cli, discord);
    show_corvane_check(cli, corvane);

    const auto& r = cli.validation_results;
    // Takes all four flags and all four names: a valid token whose bot name is empty still leaves
    // tokens_valid false.
    cli.tokens_valid = r["discord_token"] == true && r["discord_server"] == true && r["corvane_token"] == true &&
                       r["corvane_community"] == true && is_named(r["discord_bot_name"]) &&
                       is_named(r["discord_server_name"]) && is_named(r["corvane_bot_name"]) &&
                       is_named(r["corvane_community_name"]);
}

}  // namespace

// Clears the earlier outcome before anything can fail, so a cancelled or broken run does not leave
// an old approval standing.
net::awaitable<void> MigrationCLI::validate_config() {
    reset_validation_results();
    tokens_valid = false;

    // Declared outside the block below, so both tasks are still at hand to be stopped after the
    // checks have failed or been cancelled.
    DiscordCheck discord;
    CorvaneCheck corvane;
    net::Contained<void> outcome;
    {
        ui::Status status(console, Text("Validating tokens...", styles::YELLOW));
        // Holds any failure, cancellation included, as a value so that the clean-up below runs in
        // every case. A co_await is not allowed inside a catch handler, which rules out doing it
        // there.
        outcome = co_await net::contained(run_validation_checks(*this, discord, corvane), net::Cancellation::CAPTURE);
        if (outcome.failed() && !outcome.cancelled())
            console.print("Validation system failure: " + failure_text(outcome.failure()), styles::BOLD_RED);
    }

    // Neither task may outlive this screen's engine: both are stopped and awaited.
    discord.cancel();
    // Both are cancelled before either is awaited, so they wind down together and not one after
    // the other.
    corvane.cancel();
    co_await discord.wait();
    co_await corvane.wait();
    // Comes last, so a cancellation travels on to the caller only once both tasks have ended.
    outcome.rethrow_if_cancelled();
}

net::awaitable<void> MigrationCLI::update_validation_status() { co_await validate_config(); }

}  // namespace gravlin
