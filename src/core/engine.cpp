// The engine's construction, connections and combined validation.
#include "src/core/engine.hpp"

#include <chrono>

#include "net/log.hpp"
#include "src/failure.hpp"
#include "src/json_text.hpp"
#include "src/loggers.hpp"

namespace gravlin {

// Builds the engine around one configuration and runs the reader and the writer as a pair, one
// after the other, on a single coroutine. The reader and writer take their settings from the
// member `config`, since `cfg` is already moved from; `config` must therefore stay declared before
// them. Validation goes through a containing outer step and a plain inner one, while starting lets
// failures pass to the caller.
MigrationEngine::MigrationEngine(AppConfig cfg, std::filesystem::path state_file, LinePrinter& out)
    : config(std::move(cfg)),
      state(std::move(state_file)),
      discord_reader(config.discord_bot_token, config.discord_server_id),
      corvane_writer(config.corvane_bot_token, config.corvane_community_id, out),
      out_(out) {
    // Tests the failure flag, not `is_running`: an ordinary stop() still lets the item under way
    // finish its posts. The captured `this` stays valid because the engine cannot be copied.
    corvane_writer.may_post = [this] { return !stopped_by_failure_; };
}

MigrationEngine::~MigrationEngine() = default;

net::Duration MigrationEngine::item_delay() const {
    return config.migration.rate_limit_delay;
}

void MigrationEngine::print_outcome(const WriteOutcome& outcome, std::string_view failure_line) {
    for (const auto& line : outcome.lines(failure_line)) out_.print_line(line);
}

net::awaitable<nlohmann::ordered_json> MigrationEngine::validate_all() {
    net::Contained<nlohmann::ordered_json> checked;
    checked = co_await net::contained(read_validations());
    if (!checked.failed()) co_return std::move(checked).value();
    loggers::engine().error("Validation failed with exception: {}", failure_text(checked.failure()));
    nlohmann::ordered_json flags{
        {"discord_token", false}, {"discord_server", false}, {"corvane_token", false}, {"corvane_community", false}};
    co_return flags;
}

// A throw from either check discards both results: if Discord passes and the writer's check
// throws, validate_all still reports all four flags false.
net::awaitable<nlohmann::ordered_json> MigrationEngine::read_validations() {
    DiscordReader::Validation discord;
    discord = co_await discord_reader.validate();
    CorvaneWriter::Validation corvane;
    corvane = co_await corvane_writer.validate();
    nlohmann::ordered_json result{
        {"discord_token", discord.token},
        {"discord_bot_name", optional_text(discord.bot_name)},
        {"discord_server", discord.server},
        {"discord_server_name", optional_text(discord.server_name)},
        {"corvane_token", corvane.token},
        {"corvane_bot_name", optional_text(corvane.bot_name)},
        {"corvane_community", corvane.community},
        {"corvane_community_name", optional_text(corvane.community_name)},
    };
    co_return result;
}

// If the reader fails to start, the writer is not started.
net::awaitable<void> MigrationEngine::start_connections() {
    co_await discord_reader.start();
    co_await corvane_writer.start();
}

net::awaitable<void> MigrationEngine::close_connections() {
    // The writer's bot task must end whatever happened to the reader.
    net::Contained<void> reader_closed;
    // CAPTURE holds a cancellation as a result too, so it cannot skip the writer's close below.
    reader_closed = co_await net::contained(discord_reader.close(), net::Cancellation::CAPTURE);
    co_await corvane_writer.close();
    // Reached only when the writer closed without throwing; otherwise the writer's failure passes
    // and the reader's is dropped.
    reader_closed.rethrow_if_failed();
}

net::awaitable<void> MigrationEngine::start_corvane_only() { co_await corvane_writer.start(); }

net::awaitable<void> MigrationEngine::close_corvane_only() { co_await corvane_writer.close(); }

}  // namespace gravlin
