#pragma once
// MigrationEngine: plans and carries out every copy and teardown between the source server and
// the target community. This is its first, minimal form: it owns the state store and the run
// flag, and its connection calls do nothing yet; the reader, the writer and the operations
// join it in later files (engine_*.cpp). Loop thread only. The console owns the engine and the
// AppConfig it was built from, and keeps the config alive for the engine's whole life.
#include "net/async.hpp"

#include "src/config.hpp"
#include "src/core/state.hpp"

namespace gravlin {

class MigrationEngine {
public:
    // Loads state.json from the working directory; its failures propagate.
    explicit MigrationEngine(const AppConfig& config, std::filesystem::path state_file = "state.json");

    MigrationEngine(const MigrationEngine&) = delete;
    MigrationEngine& operator=(const MigrationEngine&) = delete;

    [[nodiscard]] net::awaitable<void> start_connections();
    [[nodiscard]] net::awaitable<void> close_connections();
    [[nodiscard]] net::awaitable<void> start_corvane_only();
    [[nodiscard]] net::awaitable<void> close_corvane_only();

    const AppConfig& config;
    MigrationState state;
    // Set by the console around a copy; every copy loop stops before its next item when false.
    bool is_running = false;
};

}  // namespace gravlin
