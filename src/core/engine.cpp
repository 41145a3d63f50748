#include "src/core/engine.hpp"

namespace gravlin {

MigrationEngine::MigrationEngine(const AppConfig& cfg, std::filesystem::path state_file)
    : config(cfg), state(std::move(state_file)) {}

net::awaitable<void> MigrationEngine::start_connections() { co_return; }
net::awaitable<void> MigrationEngine::close_connections() { co_return; }
net::awaitable<void> MigrationEngine::start_corvane_only() { co_return; }
net::awaitable<void> MigrationEngine::close_corvane_only() { co_return; }

}  // namespace gravlin
