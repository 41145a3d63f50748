#include "stand_ins_thread.hpp"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include <chrono>
#include <fstream>
#include <future>

#include "net/async.hpp"

namespace testing_support {

namespace {

std::string seed_path(const char* name) { return std::string(GRAVLIN_SOURCE_DIR) + "/sandbox/seeds/" + name; }

// Work guard that keeps run() from returning while the loop is idle. It is created on the first
// call and lives until the process ends, so it also covers later instances.
boost::asio::executor_work_guard<boost::asio::io_context::executor_type>& guard() {
    static auto g = boost::asio::make_work_guard(net::io());
    return g;
}

}  // namespace

StandInsThread::StandInsThread(const StandInsSettings& settings) {
    auto source = nlohmann::ordered_json::parse(std::ifstream(seed_path("discord_sample.json")));
    auto target = nlohmann::ordered_json::parse(std::ifstream(seed_path("corvane_sample.json")));
    if (settings.edit_source) settings.edit_source(source);
    if (settings.edit_target) settings.edit_target(target);
    server_id_ = source["guilds"][0]["id"].get<std::string>();
    discord_token_ = source["bots"][0]["token"].get<std::string>();
    discord_ = std::make_unique<sandbox::discord::Service>(sandbox::discord::Store::from_seed(source), settings.discord);
    corvane_ = std::make_unique<sandbox::corvane::Service>(sandbox::corvane::Seed::from_json(target), settings.corvane);
    discord_->start();
    corvane_->start();
    if (settings.prepare) settings.prepare(*discord_, *corvane_);
    guard();
    // The previous instance's destructor left the loop stopped; without restart() a second run()
    // would return at once and call() would wait forever.
    net::io().restart();
    thread_ = std::thread([] { net::io().run(); });
}

StandInsThread::~StandInsThread() {
    call([this] {
        corvane_->stop();
        discord_->stop();
    });
    // The aborted reads and accepts of the stopped services still have handlers queued: let
    // them run now, while the services exist, rather than on the next test's loop run.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // An empty round trip: handlers queued ahead of it have run by the time it returns.
    call([] {});
    net::io().stop();
    thread_.join();
}

// Must not be called from the loop's own thread, which would then wait for itself. Capturing by
// reference works because this frame outlives the posted handler.
void StandInsThread::call(const std::function<void()>& fn) {
    std::promise<void> done;
    boost::asio::post(net::io(), [&] {
        fn();
        done.set_value();
    });
    done.get_future().wait();
}

EnvChanges StandInsThread::env() const {
    return {{"NO_COLOR", "1"},
            {"CORVANE_GRAVLIN_RELAUNCHED", std::nullopt},
            {"DISCORD_API_URL", discord_->api_url()},
            {"DISCORD_CDN_URL", discord_->cdn_url()},
            {"DISCORD_MEDIA_URL", discord_->media_url()},
            {"CORVANE_API_URL", corvane_->api_url()}};
}

std::string StandInsThread::config_yaml(const std::string& log_level) const {
    return "discord_bot_token: " + discord_token_ + "\n"
           "corvane_bot_token: " + corvane_->bot_token() + "\n"
           "discord_server_id: '" + server_id_ + "'\n"
           "corvane_community_id: '" + corvane_->guild_id() + "'\n"
           "migration:\n  batch_size: 50\n  rate_limit_delay_seconds: 0\n  log_level: " + log_level + "\n";
}

}  // namespace testing_support
