#pragma once
// The tool's settings record and its YAML file (config.yaml in the working directory).
// Plain values, no threads involved; the console owns the one AppConfig of the process and
// the engine reads it by reference.
#include <cstdint>
#include <string>

namespace gravlin {

struct MigrationSettings {
    std::int64_t batch_size = 50;               // carried through load and save; nothing reads it
    std::int64_t rate_limit_delay_seconds = 2;  // pause after each created or replayed item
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
// "Created default configuration: <path>" and returns the defaults. Throws std::runtime_error
// naming the offending line or field on any other problem.
AppConfig load_config(const std::string& config_path = "config.yaml");

// Rewrites the whole file (mode 0600: it holds tokens). Write failures throw.
void save_config(const AppConfig& config, const std::string& config_path = "config.yaml");

// The YAML text save_config writes.
std::string to_yaml(const AppConfig& config);

// `text` as a YAML scalar that reads back as the same text: bare when that is safe, in
// single quotes when a plain scalar would read back as another type or mean something else,
// in double quotes with escapes when it holds control characters.
std::string yaml_text_scalar(const std::string& text);

}  // namespace gravlin
