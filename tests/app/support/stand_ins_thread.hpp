#pragma once
// Both stand-in services for an end-to-end test, served by the process loop on a thread of
// their own while the test's thread drives the real binary synchronously. Everything the
// services own is touched only by that thread once it runs; the constructor starts them
// before the thread exists and the destructor stops them after it has ended.
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "sandbox/corvane/service.hpp"
#include "sandbox/discord/service.hpp"
#include "support/child_process.hpp"

namespace testing_support {

// Changes to the shipped samples and the services' settings, for runs that need other data
// (hostile names) or faults from the first request on.
struct StandInsSettings {
    std::function<void(nlohmann::ordered_json& server_seed)> edit_source;
    std::function<void(nlohmann::ordered_json& community_seed)> edit_target;
    sandbox::discord::Options discord;
    sandbox::corvane::Options corvane;
    // Runs on the services before the thread starts (arming faults).
    std::function<void(sandbox::discord::Service&, sandbox::corvane::Service&)> prepare;
};

class StandInsThread {
public:
    // The shipped sample server as the source and the shipped sample community as the target.
    StandInsThread() : StandInsThread(StandInsSettings{}) {}
    explicit StandInsThread(const StandInsSettings& settings);
    ~StandInsThread();
    StandInsThread(const StandInsThread&) = delete;
    StandInsThread& operator=(const StandInsThread&) = delete;

    // Variables that point the tool at the services.
    [[nodiscard]] EnvChanges env() const;
    // A config.yaml naming the services' bots, server and community, without pauses.
    [[nodiscard]] std::string config_yaml(const std::string& log_level = "INFO") const;
    [[nodiscard]] const std::string& discord_bot_token() const noexcept { return discord_token_; }
    [[nodiscard]] const std::string& discord_server_id() const noexcept { return server_id_; }

    // Runs `read` on the services' thread and waits for it (for checks after the tool ended).
    template <class F>
    auto inspect(F read) {
        decltype(read(*corvane_)) result;
        call([&] { result = read(*corvane_); });
        return result;
    }

    // The same for the source service (to change the source between two runs).
    template <class F>
    auto inspect_source(F read) {
        decltype(read(*discord_)) result;
        call([&] { result = read(*discord_); });
        return result;
    }

private:
    void call(const std::function<void()>& fn);

    std::unique_ptr<sandbox::discord::Service> discord_;
    std::unique_ptr<sandbox::corvane::Service> corvane_;
    std::string server_id_;
    std::string discord_token_;
    std::thread thread_;
};

}  // namespace testing_support
