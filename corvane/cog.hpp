#pragma once
// Cog: a group of commands and event listeners that a Bot adds and removes as a unit. A
// derived cog declares its members in its constructor with discover(); discovery walks them in
// ascending member-name order and skips names beginning with "_". Loop thread only. The Bot
// shares ownership of an added cog; the cog's `bot` reference is non-owning.
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "corvane/command.hpp"
#include "corvane/event_handler.hpp"
#include "net/async.hpp"

namespace corvane {

class Bot;

class Cog {
public:
    Cog(Bot& bot, std::string name);
    virtual ~Cog();
    Cog(const Cog&) = delete;
    Cog& operator=(const Cog&) = delete;

    Bot& bot;

    // The class name, as the Bot's cog map knows it.
    [[nodiscard]] const std::string& name() const noexcept { return name_; }
    // "<Cog Name>"
    [[nodiscard]] std::string to_string() const { return "<Cog " + name_ + ">"; }

    // Run when the cog is added to / removed from a bot; nothing by default.
    [[nodiscard]] virtual net::awaitable<void> cog_load();
    [[nodiscard]] virtual net::awaitable<void> cog_unload();

    // The command map in discovery order, bound to this cog.
    [[nodiscard]] const std::vector<Command>& commands() const noexcept { return commands_; }
    // Event handler name and handler, in discovery order.
    [[nodiscard]] const std::vector<std::pair<std::string, EventHandlerPtr>>& listeners() const noexcept {
        return listeners_;
    }

protected:
    // One declared member: a command, a listener, or both.
    struct Member {
        std::string member_name;
        std::optional<Command> command;
        std::optional<std::string> listener_name;
        EventHandler listener;

        // Also runs the member for the event `event_name` (default: the member name); the
        // event's one argument must be a Message, passed as the command context.
        Member& also_listener(std::string event_name = {}) {
            if (!command) return *this;
            listener_name = event_name.empty() ? member_name : std::move(event_name);
            auto cb = command->callback;
            listener = make_event_handler([cb](Message m) -> net::awaitable<void> { co_await cb(std::move(m), {}); });
            return *this;
        }
    };

    // A member function taking (Message, CommandArgs) as a command, under `command_name` or
    // the member name.
    template <class C>
    Member command(std::string member_name, net::awaitable<void> (C::*fn)(Message, CommandArgs), Params params = {},
                   std::string command_name = {}) {
        C* self = static_cast<C*>(this);
        Command c;
        c.name = command_name.empty() ? member_name : std::move(command_name);
        c.handler_name = member_name;
        c.params = params.list();
        c.callback = [self, fn](Message m, CommandArgs a) { return (self->*fn)(std::move(m), std::move(a)); };
        return Member{std::move(member_name), std::move(c), std::nullopt, {}};
    }

    // A member function as a listener for `event_name` (default: the member name), taking the
    // event's arguments.
    template <class C, class... A>
    Member listener(std::string member_name, net::awaitable<void> (C::*fn)(A...), std::string event_name = {}) {
        C* self = static_cast<C*>(this);
        std::function<net::awaitable<void>(A...)> bound = [self, fn](A... a) { return (self->*fn)(std::move(a)...); };
        std::string event = event_name.empty() ? member_name : std::move(event_name);
        return Member{std::move(member_name), std::nullopt, std::move(event), detail::erase(std::move(bound))};
    }

    // Call once from the derived constructor.
    void discover(std::vector<Member> members);

private:
    std::string name_;
    std::vector<Command> commands_;
    std::vector<std::pair<std::string, EventHandlerPtr>> listeners_;
};

std::ostream& operator<<(std::ostream& os, const Cog& cog);

}  // namespace corvane
