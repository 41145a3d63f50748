// The engine's construction, connections and combined validation.
#include "src/core/engine.hpp"

#include <chrono>

#include "net/log.hpp"
#include "src/failure.hpp"
#include "src/json_text.hpp"
#include "src/loggers.hpp"

namespace gravlin {

MigrationEngine::MigrationEngine(AppConfig cfg, std::filesystem::path state_file, LinePrinter& out)
    : config(std::move(cfg)),
      state(std::move(state_file)),
      discord_reader(config.discord_bot_token, config.discord_server_id),
      corvane_writer(config.corvane_bot_token, config.corvane_community_id, out),
      out_(out) {}

MigrationEngine::~MigrationEngine() = default;

net::Duration MigrationEngine::item_delay() const {
    return config.migration.rate_limit_delay;
}

net::awaitable<nlohmann::ordered_json> MigrationEngine::validate_all() {
    nlohmann::ordered_json result;
    std::exception_ptr failure;
    try {
        DiscordReader::Validation discord;
        discord = co_await discord_reader.validate();
        CorvaneWriter::Validation corvane;
        corvane = co_await corvane_writer.validate();
        result = nlohmann::ordered_json{
            {"discord_token", discord.token},
            {"discord_bot_name", optional_text(discord.bot_name)},
            {"discord_server", discord.server},
            {"discord_server_name", optional_text(discord.server_name)},
            {"corvane_token", corvane.token},
            {"corvane_bot_name", optional_text(corvane.bot_name)},
            {"corvane_community", corvane.community},
            {"corvane_community_name", optional_text(corvane.community_name)},
        };
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        if (net::is_cancellation(failure)) std::rethrow_exception(failure);
        loggers::engine().error("Validation failed with exception: {}", failure_text(failure));
        result = nlohmann::ordered_json{
            {"discord_token", false}, {"discord_server", false}, {"corvane_token", false}, {"corvane_community", false}};
    }
    co_return result;
}

net::awaitable<void> MigrationEngine::start_connections() {
    co_await discord_reader.start();
    co_await corvane_writer.start();
}

net::awaitable<void> MigrationEngine::close_connections() {
    // The writer's bot task must end whatever happened to the reader.
    std::exception_ptr failure;
    try {
        co_await discord_reader.close();
    } catch (...) {
        failure = std::current_exception();
    }
    co_await corvane_writer.close();
    if (failure) std::rethrow_exception(failure);
}

net::awaitable<void> MigrationEngine::start_corvane_only() { co_await corvane_writer.start(); }

net::awaitable<void> MigrationEngine::close_corvane_only() { co_await corvane_writer.close(); }

}  // namespace gravlin
