#pragma once
// Both stand-in services on loopback for one test, with the environment pointing the tool's
// clients at them and a configuration that names their bots, server and community. A small
// source server and an empty target community unless a test brings its own seeds. Main thread;
// the services run on the process loop while a test runs it.
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "sandbox/corvane/service.hpp"
#include "sandbox/discord/service.hpp"
#include "src/config.hpp"

namespace testing_support {

inline constexpr const char* DISCORD_TOKEN = "source-bot-token";
inline constexpr const char* CORVANE_TOKEN = "target-bot-token";
inline constexpr const char* SERVER_ID = "900";
inline constexpr const char* COMMUNITY_ID = "1200000000000000001";

// Source ids of small_source().
namespace src_ids {
inline constexpr std::uint64_t CAT_A = 910, CAT_B = 911, ALPHA = 920, BETA = 921, LOOSE = 922, VOICE = 923;
}

// Categories "Cat A" and "Cat B"; "alpha" (topic "first") and the voice channel "voice" in
// Cat A, "beta" in Cat B, "loose" outside any category.
nlohmann::ordered_json small_source();
// A source server with `channels` as its channel list (ids and names as given).
nlohmann::ordered_json source_with(nlohmann::ordered_json channels);
// The community COMMUNITY_ID ("Target Community") holding `channels` (seed shape of the
// stand-in: {"name", "type", "parent": category name}).
sandbox::corvane::Seed target_with(nlohmann::ordered_json channels = nlohmann::ordered_json::array());

class StandIns {
public:
    // `discord_options` switch the stand-in's behaviour, e.g. messages served without content;
    // `corvane_options` the target's, e.g. a lower length limit than the tool's.
    explicit StandIns(nlohmann::ordered_json source = small_source(), sandbox::corvane::Seed target = target_with(),
                      sandbox::discord::Options discord_options = {}, sandbox::corvane::Options corvane_options = {});
    ~StandIns();
    StandIns(const StandIns&) = delete;
    StandIns& operator=(const StandIns&) = delete;

    // Tokens and ids of both stand-ins, no pause between items.
    [[nodiscard]] gravlin::AppConfig config() const;

    sandbox::discord::Service& discord() { return *discord_; }
    sandbox::corvane::Service& corvane() { return *corvane_; }

    // The target's channels as the service holds them.
    [[nodiscard]] nlohmann::ordered_json target_channels() const;
    // The target channel of that name; fails the test when there is not exactly one.
    [[nodiscard]] nlohmann::ordered_json target_channel(const std::string& name) const;

private:
    std::unique_ptr<sandbox::discord::Service> discord_;
    std::unique_ptr<sandbox::corvane::Service> corvane_;
    std::string saved_corvane_url_;
    bool had_corvane_url_ = false;
};

}  // namespace testing_support
