/*
 * Takes a Cog through its life on a Bot: discovery of its commands and listeners, adding, message
 * delivery, removal and reload, including hooks that throw. The Moderation cog appends a line to a
 * shared vector for each call it gets, so one list shows both what ran and in which order. The
 * fixture's send fires on_message directly on the bot, which reaches the bot's own command handler
 * as well as the cog's listeners. Tests clear the vector when they want to look at a later phase
 * alone.
 */
#include "corvane/cog.hpp"

#include <gtest/gtest.h>

#include "corvane/bot.hpp"
#include "support/log_capture.hpp"

namespace corvane {
namespace {

using testing::LogCapture;

Message message(const std::string& content) {
    return Message::from_data(Json{{"id", "1"},
                                   {"channel_id", "2"},
                                   {"content", content},
                                   {"author", {{"id", "3"}, {"username", "u"}}},
                                   {"timestamp", "t"}});
}

// Records every call; the member table is deliberately out of alphabetical order.
class Moderation : public Cog {
public:
    // The vector is kept by reference, so it has to stay alive for as long as the cog's methods
    // can be called.
    explicit Moderation(Bot& bot, std::vector<std::string>& calls) : Cog(bot, "Moderation"), calls_(calls) {
        // The first argument is the member name, which decides the order and whether the entry is
        // skipped. It need not match the method or the event: "audit" listens to on_message, and
        // "_hidden" points at zap but is left out because of its underscore. "ping" is registered
        // both as a command and as a listener.
        discover({
            listener("on_message", &Moderation::on_message),
            command("zap", &Moderation::zap, Params().ctx().arg("who")),
            command("ban", &Moderation::ban, Params().ctx().arg("who"), "ban"),
            command("banall", &Moderation::banall, Params().ctx().rest("why", ArgType::TEXT, std::string())),
            command("_hidden", &Moderation::zap),
            listener("audit", &Moderation::on_message, "on_message"),
            command("ping", &Moderation::ping).also_listener("on_message"),
        });
    }

    net::awaitable<void> cog_load() override {
        // Recorded before the possible throw, so a failing hook still leaves its trace.
        calls_.push_back("load");
        if (fail_load) throw std::runtime_error("load failed");
        co_return;
    }
    net::awaitable<void> cog_unload() override {
        calls_.push_back("unload");
        if (fail_unload) throw std::runtime_error("unload failed");
        co_return;
    }

    net::awaitable<void> on_message(Message m) {
        calls_.push_back("listen:" + m.content);
        co_return;
    }
    net::awaitable<void> zap(Message, CommandArgs a) {
        // std::get throws if the argument holds another type; an arg declared without a type
        // arrives as a string here.
        calls_.push_back("zap:" + std::get<std::string>(*a.get("who")));
        co_return;
    }
    net::awaitable<void> ban(Message, CommandArgs a) {
        calls_.push_back("ban:" + std::get<std::string>(*a.get("who")));
        co_return;
    }
    net::awaitable<void> banall(Message, CommandArgs a) {
        calls_.push_back("banall:" + std::get<std::string>(*a.get("why")));
        co_return;
    }
    // One body serves both roles, so it logs the whole message content: as a listener it also sees
    // messages meant for other commands, such as "ping:!ban x".
    net::awaitable<void> ping(Message m, CommandArgs) {
        calls_.push_back("ping:" + m.content);
        co_return;
    }

    bool fail_load = false;
    bool fail_unload = false;

private:
    std::vector<std::string>& calls_;
};

class CogLifecycle : public ::testing::Test {
protected:
    // Handler arguments travel as a list of std::any, so the stored type must be exactly the
    // Message that the handlers take.
    void send(const std::string& content) { net::run(bot_.fire("on_message", {std::any(message(content))})); }

    LogCapture log_{"corvane"};
    Bot bot_;
    std::vector<std::string> calls_;
};

TEST_F(CogLifecycle, DiscoveryIsAlphabeticalSkipsUnderscoreAndNamesTheCog) {
    Moderation cog(bot_, calls_);
    std::vector<std::string> names;
    for (const auto& c : cog.commands()) names.push_back(c.name);
    // The table lists zap, ban, banall and ping, so this order can only come from sorting. "ban"
    // sorts ahead of "banall" as its prefix.
    EXPECT_EQ(names, (std::vector<std::string>{"ban", "banall", "ping", "zap"}));
    std::vector<std::string> events;
    for (const auto& [e, h] : cog.listeners()) events.push_back(e);
    // audit, on_message, ping: member-name order.
    EXPECT_EQ(events, (std::vector<std::string>{"on_message", "on_message", "on_message"}));
    EXPECT_EQ(cog.to_string(), "<Cog Moderation>");
    EXPECT_EQ(cog.name(), "Moderation");
}

TEST_F(CogLifecycle, AddRunsCommandsAndListenersRemoveTakesThemAway) {
    auto cog = std::make_shared<Moderation>(bot_, calls_);
    net::run(bot_.add_cog(cog));
    EXPECT_TRUE(log_.contains("INFO Loaded cog: Moderation"));
    EXPECT_EQ(bot_.get_cog("Moderation"), cog);
    // "ban" is a prefix of "banall", so the command name must be matched as a whole word. This
    // message gives one command call and three listener calls: audit, on_message and ping.
    send("!banall x");
    send("!ban x");
    // Command first (the bot's own handler), then the listeners in member-name order.
    EXPECT_EQ(calls_, (std::vector<std::string>{"load", "banall:x", "listen:!banall x", "listen:!banall x",
                                                "ping:!banall x", "ban:x", "listen:!ban x", "listen:!ban x",
                                                "ping:!ban x"}));

    calls_.clear();
    net::run(bot_.remove_cog("Moderation"));
    EXPECT_TRUE(log_.contains("INFO Removed cog: Moderation"));
    send("!ban x");
    // The list was cleared before the removal, so the unload hook is the only call left: neither
    // the command nor a listener saw the last message.
    EXPECT_EQ(calls_, (std::vector<std::string>{"unload"}));
    EXPECT_EQ(bot_.listener_count("on_message"), 1u);  // the bot's own
    EXPECT_TRUE(bot_.command_names().empty());
}

TEST_F(CogLifecycle, AddTwiceFailsUntilRemovedAndReloadLeavesItRemoved) {
    net::run(bot_.add_cog(std::make_shared<Moderation>(bot_, calls_)));
    try {
        // This is a different object with the same name, so the name is what makes it a duplicate.
        net::run(bot_.add_cog(std::make_shared<Moderation>(bot_, calls_)));
        ADD_FAILURE() << "second add accepted";
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "Cog 'Moderation' is already loaded");
    }
    // Reload only removes the cog and logs that it must be added again. The caller has to supply
    // an instance, as happens below.
    net::run(bot_.reload_cog("Moderation"));
    EXPECT_TRUE(log_.contains("INFO Cog 'Moderation' removed. Please re-add it with add_cog()."));
    EXPECT_FALSE(bot_.get_cog("Moderation"));
    EXPECT_NO_THROW(net::run(bot_.add_cog(std::make_shared<Moderation>(bot_, calls_))));

    // Both members have the same signature, so one loop can call either through a member pointer
    // and expect the same text for an unknown cog.
    for (auto op : {&Bot::remove_cog, &Bot::reload_cog}) {
        try {
            net::run((bot_.*op)("Nope"));
            ADD_FAILURE() << "unknown cog accepted";
        } catch (const std::exception& e) {
            EXPECT_STREQ(e.what(), "Cog 'Nope' is not loaded");
        }
    }
}

TEST_F(CogLifecycle, HookFailuresReachTheCallerAndLeaveTheCogAdded) {
    auto cog = std::make_shared<Moderation>(bot_, calls_);
    cog->fail_load = true;
    EXPECT_THROW(net::run(bot_.add_cog(cog)), std::runtime_error);
    // The load hook runs after registration and its failure undoes nothing, so the cog and its
    // commands stay in place although add_cog threw.
    EXPECT_TRUE(bot_.get_cog("Moderation"));
    EXPECT_TRUE(bot_.get_command("ban"));

    cog->fail_unload = true;
    EXPECT_THROW(net::run(bot_.remove_cog("Moderation")), std::runtime_error);
    // The unload hook runs before anything is taken away, so a throw cancels the removal and the
    // cog stays fully registered.
    EXPECT_TRUE(bot_.get_cog("Moderation"));
    EXPECT_TRUE(bot_.get_command("ban"));
}

TEST_F(CogLifecycle, OverwrittenCommandIsWarnedAndDoesNotComeBack) {
    bot_.command("ban", [&](Message, CommandArgs) -> net::awaitable<void> {
        calls_.push_back("plain ban");
        co_return;
    });
    net::run(bot_.add_cog(std::make_shared<Moderation>(bot_, calls_)));
    EXPECT_TRUE(log_.contains("WARNING Command 'ban' from cog 'Moderation' overwrites existing command"));
    net::run(bot_.remove_cog("Moderation"));
    // The cog's command replaced the plain one instead of hiding it, so removing the cog leaves no
    // "ban" at all.
    EXPECT_FALSE(bot_.get_command("ban"));
}

}  // namespace
}  // namespace corvane
