#pragma once
// One run of corvane-gravlin-sandbox: both stand-in services built from the seeds and the
// command line, started on loopback with the faults armed, the files that point the tool at
// them written, and on finish the target community dumped and summarised. Loop thread only;
// owns both services and the gateway-drop task.
#include <memory>
#include <string>

#include "net/async.hpp"
#include "sandbox/corvane/service.hpp"
#include "sandbox/discord/service.hpp"
#include "sandbox/launch/command_line.hpp"
#include "sandbox/launch/tool_setup.hpp"

namespace sandbox::launch {

class SandboxRun {
public:
    // Reads the seeds (the shipped samples below `seed_dir` unless the settings name others);
    // throws when one is unusable.
    SandboxRun(LaunchSettings settings, const std::string& seed_dir);
    ~SandboxRun();
    SandboxRun(const SandboxRun&) = delete;
    SandboxRun& operator=(const SandboxRun&) = delete;

    // Binds both services, arms the faults and writes the env file (and config.yaml when
    // asked). Returns the text to print: the environment and the config.yaml values.
    std::string start();
    // Stops the services; writes the dump when asked. Returns the summary to print.
    std::string finish();

    [[nodiscard]] ToolSetup tool_setup() const;
    [[nodiscard]] discord::Service& discord_service() noexcept { return *discord_; }
    [[nodiscard]] corvane::Service& corvane_service() noexcept { return *corvane_; }

private:
    void arm_faults();

    LaunchSettings settings_;
    std::unique_ptr<discord::Service> discord_;
    std::unique_ptr<corvane::Service> corvane_;
    net::Task<void> gateway_drops_;
    bool finished_ = false;
};

}  // namespace sandbox::launch
