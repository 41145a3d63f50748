#pragma once
// The command line of corvane-gravlin-sandbox, parsed without touching anything: which seeds,
// ports and output files, and the faults to arm on the two stand-in services. Plain values;
// sandbox/launch/sandbox_run applies them.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace sandbox::launch {

enum class Target { DISCORD, CORVANE, BOTH };

// One fault switch: a steady share of requests answered with a 429 (per route or global) or a
// 5xx, or served and then answered with a 5xx or a dropped connection (the answer lost), or
// every request slowed down.
struct FaultSwitch {
    enum class Kind { RATE_LIMIT, GLOBAL_RATE_LIMIT, SERVER_ERROR, ANSWER_LOST, LATENCY };
    Kind kind = Kind::RATE_LIMIT;
    Target target = Target::BOTH;
    int every = 1;             // one matching request in `every`
    double retry_after = 1.0;  // 429s
    int status = 500;          // 5xx
    bool drop = false;         // a lost answer: the connection dropped instead of `status`
    double seconds = 0.0;      // latency
    std::string method;        // "" = any route
    std::string route;
};

// A request budget: the default one of a service, one Corvane route's, or the Corvane bot's
// global one (all its requests together).
struct BudgetSwitch {
    Target target = Target::BOTH;
    int budget = 0;
    double window_seconds = 1.0;
    std::string method;  // Corvane only; "" = the default budget
    std::string route;
    bool global = false;  // Corvane only
};

struct LaunchSettings {
    bool help = false;
    std::string discord_seed;  // "" = the sample server shipped with the project
    std::string corvane_seed;
    std::uint16_t discord_port = 0;  // 0 = chosen by the OS
    std::uint16_t corvane_port = 0;
    std::string env_file = "sandbox.env";
    std::optional<std::string> config_dir;
    int delay_seconds = 0;  // rate_limit_delay_seconds of the written config.yaml
    std::optional<std::string> dump_file;
    bool message_content = true;
    double gateway_drop_every = 0.0;  // seconds; 0 = never
    std::vector<FaultSwitch> faults;
    std::vector<BudgetSwitch> budgets;
};

// Throws std::invalid_argument with a message naming the switch at fault.
LaunchSettings parse_command_line(const std::vector<std::string>& args);

[[nodiscard]] std::string help_text();

}  // namespace sandbox::launch
