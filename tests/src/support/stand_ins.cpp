#include "stand_ins.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

namespace testing_support {

using Json = nlohmann::ordered_json;

// Guild 901 exists but does not have the bot as a member, which gives tests a server id that is
// real and still out of the bot's reach.
Json source_with(Json channels) {
    return Json{
        {"bots", Json::array({Json{{"token", DISCORD_TOKEN}, {"user", {{"id", "700"}, {"username", "reader-bot"}}}}})},
        {"guilds", Json::array({Json{{"id", SERVER_ID},
                                     {"name", "Source Server"},
                                     {"icon", nullptr},
                                     {"banner", nullptr},
                                     {"channels", std::move(channels)}},
                                Json{{"id", "901"}, {"name", "Hidden"}, {"bot_is_member", false}}})},
    };
}

Json small_source() {
    return source_with(Json::parse(R"([
        {"id": "910", "type": 4, "name": "Cat A"},
        {"id": "911", "type": 4, "name": "Cat B"},
        {"id": "920", "type": 0, "name": "alpha", "parent_id": "910", "topic": "first"},
        {"id": "921", "type": 0, "name": "beta", "parent_id": "911"},
        {"id": "922", "type": 0, "name": "loose"},
        {"id": "923", "type": 2, "name": "voice", "parent_id": "910"}])"));
}

sandbox::corvane::Seed target_with(Json channels) {
    Json d = Json::object();
    d["bot"] = {{"token", CORVANE_TOKEN},
                {"user", {{"id", "1100000000000000001"}, {"username", "writer-bot"}, {"bot", true}}}};
    d["guilds"] = Json::array({Json{{"id", COMMUNITY_ID}, {"name", "Target Community"}, {"channels", std::move(channels)}},
                               Json{{"id", "1200000000000000002"}, {"name", "Elsewhere"}, {"bot_member", false}}});
    return sandbox::corvane::Seed::from_json(std::move(d));
}

StandIns::StandIns(Json source, sandbox::corvane::Seed target, sandbox::discord::Options discord_options,
                   sandbox::corvane::Options corvane_options)
    : discord_(std::make_unique<sandbox::discord::Service>(sandbox::discord::Store::from_seed(source),
                                                           std::move(discord_options))),
      corvane_(std::make_unique<sandbox::corvane::Service>(std::move(target), std::move(corvane_options))) {
    discord_->start();
    discord_->export_env();
    corvane_->start();
    // The old value is copied before setenv runs, because setenv may invalidate the pointer that
    // getenv returned.
    if (const char* old = std::getenv("CORVANE_API_URL")) {
        had_corvane_url_ = true;
        saved_corvane_url_ = old;
    }
    ::setenv("CORVANE_API_URL", corvane_->api_url().c_str(), 1);
}

StandIns::~StandIns() {
    corvane_->stop();
    discord_->stop();
    // A variable set to an empty string differs from an unset one, so the flag and not the saved
    // text decides between restoring and removing.
    if (had_corvane_url_)
        ::setenv("CORVANE_API_URL", saved_corvane_url_.c_str(), 1);
    else
        ::unsetenv("CORVANE_API_URL");
}

gravlin::AppConfig StandIns::config() const {
    gravlin::AppConfig c;
    c.discord_bot_token = DISCORD_TOKEN;
    c.corvane_bot_token = CORVANE_TOKEN;
    c.discord_server_id = SERVER_ID;
    c.corvane_community_id = COMMUNITY_ID;
    c.migration.rate_limit_delay = std::chrono::seconds(0);
    return c;
}

Json StandIns::target_channels() const { return corvane_->channels(COMMUNITY_ID); }

// EXPECT_EQ records a failure without ending the test, so the caller still gets a value: null JSON
// when no channel matches, the last match when several do.
Json StandIns::target_channel(const std::string& name) const {
    Json found;
    int n = 0;
    for (const auto& ch : target_channels())
        if (ch.value("name", "") == name) {
            found = ch;
            ++n;
        }
    EXPECT_EQ(n, 1) << "target channels named " << name;
    return found;
}

}  // namespace testing_support
