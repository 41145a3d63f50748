/*
 * Runs a local Discord service around each test and answers questions about its seed. SetUp starts
 * the service, then captures the "discord" log at debug level; TearDown undoes this, so the log
 * settings, which are shared by the whole process, do not leak into the next test. The lookups
 * read the service's store directly, without a request, and so work only between those two calls.
 */
#include "discord/support/sample_server.hpp"

namespace testing_discord {

void SampleServer::SetUp() {
    service_ = sandbox::discord::Service::from_seed_file(std::string(GRAVLIN_SOURCE_DIR) +
                                                         "/sandbox/seeds/discord_sample.json");
    service_->start();
    service_->export_env();
    sink_ = std::make_shared<CapturingSink>();
    net::log::attach("discord", sink_);
    // The old threshold must be read before it is changed, or TearDown would restore DEBUG.
    previous_threshold_ = net::log::threshold();
    net::log::set_threshold(net::log::Level::DEBUG);
}

void SampleServer::TearDown() {
    net::log::detach("discord", sink_);
    net::log::set_threshold(previous_threshold_);
    service_->stop();
}

discord::Endpoints SampleServer::endpoints() const {
    return discord::Endpoints{service_->api_url(), service_->cdn_url(), service_->media_url()};
}

std::unique_ptr<discord::Client> SampleServer::make_client(discord::HttpSettings settings) const {
    return std::make_unique<discord::Client>(discord::Intents::default_intents(), endpoints(), std::move(settings));
}

std::uint64_t SampleServer::guild_id() const {
    for (const auto& [id, g] : service_->store().guilds) {
        if (g.bot_is_member) return id;
    }
    // FAIL() returns from a void function only, so the lookups record a failure and return 0, and
    // the test runs on.
    ADD_FAILURE() << "no visible guild in the seed";
    return 0;
}

std::uint64_t SampleServer::hidden_guild_id() const {
    for (const auto& [id, g] : service_->store().guilds) {
        if (!g.bot_is_member) return id;
    }
    ADD_FAILURE() << "no hidden guild in the seed";
    return 0;
}

std::uint64_t SampleServer::channel_id(const std::string& name) const {
    for (const auto& [id, c] : service_->store().channels) {
        // Threads are kept in the same map, so a thread's name matches too; with equal names the
        // first in map order wins.
        if (c.name == name) return id;
    }
    ADD_FAILURE() << "no channel " << name;
    return 0;
}

std::uint64_t SampleServer::user_id(const std::string& username) const {
    for (const auto& [id, u] : service_->store().users) {
        // A user without a username reads as an empty string here instead of throwing.
        if (u.value("username", "") == username) return id;
    }
    ADD_FAILURE() << "no user " << username;
    return 0;
}

void SampleServer::add_messages(std::uint64_t channel_id, std::uint64_t first_id, int count) {
    // Looked up once, before the loop; without a "bob" in the store the test is marked failed and
    // the messages get author 0.
    auto author = user_id("bob");
    for (int i = 0; i < count; ++i) {
        sandbox::discord::StoredMessage m;
        m.id = first_id + static_cast<std::uint64_t>(i);
        m.author_id = author;
        m.content = "message " + std::to_string(i);
        service_->store().add_message(channel_id, std::move(m));
    }
}

}  // namespace testing_discord
