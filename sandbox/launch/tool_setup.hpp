#pragma once
// What points corvane-gravlin at a running sandbox: the environment variables (as lines a
// shell can source) and a config.yaml in the tool's own layout. Text builders are pure; the
// writers replace the file whole through a temporary one, so a script that waits for the
// file never reads half of it.
#include <string>
#include <utility>
#include <vector>

namespace sandbox::launch {

struct ToolSetup {
    // DISCORD_API_URL ... CORVANE_STATIC_CDN_URL, in the order they are printed.
    std::vector<std::pair<std::string, std::string>> environment;
    std::string discord_bot_token;
    std::string corvane_bot_token;
    std::string discord_server_id;
    std::string corvane_community_id;
    int rate_limit_delay_seconds = 0;
};

// "export NAME='value'" lines.
[[nodiscard]] std::string env_file_text(const ToolSetup& setup);
// The eight lines of the tool's default config.yaml with these values.
[[nodiscard]] std::string config_yaml_text(const ToolSetup& setup);

// Writes `text` to `path` with the given mode (0600 for files holding tokens); throws
// std::runtime_error naming the path when it cannot.
void write_file_atomically(const std::string& path, const std::string& text, unsigned mode);
// Creates `dir` when missing and writes dir/config.yaml with mode 0600; returns its path.
std::string write_config(const std::string& dir, const ToolSetup& setup);

}  // namespace sandbox::launch
