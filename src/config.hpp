#pragma once
// The tool's settings record and its YAML file (config.yaml in the working directory).
// Plain values, no threads involved; the console owns the one AppConfig of the process and
// hands the engine a copy of it when it builds one. The loader prints through the LinePrinter
// it is handed.
#include <chrono>
#include <cstdint>
#include <string>

#include "src/line_printer.hpp"

namespace gravlin {

struct MigrationSettings {
    std::int64_t batch_size = 50;               // carried through load and save; nothing reads it
    // Pause after each created or replayed item; whole seconds in the file
    // (migration.rate_limit_delay_seconds).
    std::chrono::seconds rate_limit_delay{2};
    std::string log_level = "INFO";             // threshold name, any case

    bool operator==(const MigrationSettings&) const = default;
};

struct AppConfig {
    std::string discord_bot_token;
    std::string corvane_bot_token;
    std::string discord_server_id;
    std::string corvane_community_id;
    MigrationSettings migration;

    bool operator==(const AppConfig&) const = default;
};

// The record written when no file exists yet.
AppConfig default_config();

// Reads `config_path`; when it does not exist, writes default_config() there, prints
// "Created default configuration: <path>" to `out` and returns the defaults. Throws
// std::runtime_error naming the offending line or field on any other problem.
AppConfig load_config(LinePrinter& out, const std::string& config_path = "config.yaml");

// Rewrites the whole file (mode 0600: it holds tokens). Write failures throw.
void save_config(const AppConfig& config, const std::string& config_path = "config.yaml");

// The YAML text save_config writes.
std::string to_yaml(const AppConfig& config);

// `text` as a YAML scalar that reads back as the same text: bare when that is safe, in
// single quotes when a plain scalar would read back as another type or mean something else,
// in double quotes with escapes when it holds control characters.
std::string yaml_text_scalar(const std::string& text);

}  // namespace gravlin
