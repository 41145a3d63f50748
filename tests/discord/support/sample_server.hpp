#pragma once
// A test fixture: the stand-in Discord service started on loopback with the sample seed, a
// fast virtual clock, a log sink that keeps "discord" records, and a client pointed at it.
// Ids of the seed are looked up by name so tests read as the seed does.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "discord/client.hpp"
#include "net/log.hpp"
#include "sandbox/discord/service.hpp"

// ASSERT_* cannot leave a coroutine; this records the failure and co_returns instead.
#define CO_ASSERT_TRUE(cond)                    \
    if (!(cond)) {                              \
        ADD_FAILURE() << "Expected true: " #cond; \
        co_return;                              \
    }

namespace testing_discord {

inline constexpr const char* TOKEN = "sandbox-discord-bot-token";

class CapturingSink : public net::log::Sink {
public:
    struct Line {
        std::string logger;
        net::log::Level level;
        std::string message;
    };
    void write(const net::log::Record& r) override {
        lines.push_back({std::string(r.logger), r.level, std::string(r.message)});
    }
    std::vector<Line> lines;
};

class SampleServer : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // A client on the stand-in's endpoints (not logged in).
    std::unique_ptr<discord::Client> make_client(discord::HttpSettings settings = {}) const;
    discord::Endpoints endpoints() const;

    std::uint64_t guild_id() const;
    std::uint64_t hidden_guild_id() const;
    std::uint64_t channel_id(const std::string& name) const;
    std::uint64_t user_id(const std::string& username) const;

    // Adds `count` plain messages to the channel, ids first_id, first_id + 1, ...
    void add_messages(std::uint64_t channel_id, std::uint64_t first_id, int count);

    net::ScopedClockSpeed speed_{500.0};
    std::unique_ptr<sandbox::discord::Service> service_;
    std::shared_ptr<CapturingSink> sink_;
    net::log::Level previous_threshold_ = net::log::Level::WARNING;
};

}  // namespace testing_discord
