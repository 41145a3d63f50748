// A bot extension used by the extension tests. Built twice (GREETER_VERSION 1 and 2) so a
// test can swap the file between loads and see which one the bot read.
#include "corvane/bot.hpp"
#include "corvane/cog.hpp"

#ifndef GREETER_VERSION
#define GREETER_VERSION 1
#endif

namespace {

class Greeter : public corvane::Cog {
public:
    explicit Greeter(corvane::Bot& bot) : Cog(bot, "Greeter") {
        discover({command("hello", &Greeter::hello)});
    }

    net::awaitable<void> hello(corvane::Message, corvane::CommandArgs) { co_return; }
};

net::awaitable<void> nothing(corvane::Message, corvane::CommandArgs) { co_return; }

net::awaitable<void> set_up(corvane::Bot& bot) {
    bot.command("greet_v" + std::to_string(GREETER_VERSION), nothing);
    co_await bot.add_cog(std::make_shared<Greeter>(bot));
    // Tests ask for a failing setup by registering this marker command first.
    if (bot.get_command("fail_greeter_setup")) throw std::runtime_error("setup exploded");
}

net::awaitable<void> tear_down(corvane::Bot& bot) {
    if (bot.get_command("fail_greeter_teardown")) throw std::runtime_error("teardown exploded");
    co_await bot.remove_cog("Greeter");
}

}  // namespace

// The entry points only hand out the coroutines: a coroutine itself cannot have C linkage.
extern "C" net::awaitable<void> setup(corvane::Bot& bot) { return set_up(bot); }
extern "C" net::awaitable<void> teardown(corvane::Bot& bot) { return tear_down(bot); }
