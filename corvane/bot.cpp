/*
 * Runs chat commands and manages the cogs and extension units that supply them. A message that
 * begins with the prefix goes from process_commands, which picks the command, to invoke, which
 * binds the arguments, awaits the callback and deals with its failure. While an extension's setup
 * runs, registering_owner_ holds its name, and commands, cogs and listeners registered meanwhile
 * are stamped with it. Unloading relies on those stamps: what an extension registered must be gone
 * before its code is unmapped. The command table is kept sorted longest name first, which the
 * prefix matching depends on.
 */
#include "corvane/bot.hpp"

#include <algorithm>
#include <stdexcept>

#include "corvane/failure_text.hpp"
#include "corvane/loggers.hpp"
#include "net/log.hpp"
#include "net/text.hpp"

namespace corvane {

Bot::Bot(BotOptions options)
    : Client(ClientOptions{options.intents, std::move(options.api_url), std::move(options.gateway)}),
      command_prefix(std::move(options.command_prefix)) {
    // The handler captures this, so the registration must not outlive the bot. It takes the
    // message by value and moves it on, as process_commands keeps its own copy across suspensions.
    on("message", [this](Message m) -> net::awaitable<void> { co_await process_commands(std::move(m)); });
}

Bot::~Bot() {
    // Everything that may hold code of an extension goes before the units are unmapped (the
    // members would otherwise be destroyed after extensions_, and the base's handlers later still).
    commands_.clear();
    // This drops only the bot's own share. A cog's listener registrations share ownership of it
    // too, so a cog with listeners can live until the loops below remove them.
    cogs_.clear();
    cog_owner_.clear();
    for (const auto& [name, lib] : extensions_) remove_listeners_owned_by(name);
    for (const auto& [name, lib] : extensions_orphans_) remove_listeners_owned_by(name);
}

// ---- command table ----

void Bot::sort_commands() {
    // process_commands takes the first name that the text starts with, so "pingpong" must stand
    // before "ping" or it could never be reached. The stable sort keeps names of equal length in
    // their order.
    std::stable_sort(commands_.begin(), commands_.end(),
                     [](const Command& a, const Command& b) { return a.name.size() > b.name.size(); });
}

// Keeps names unique: a command with a known name replaces the old entry in place, another is
// appended. Sorting afterwards restores the order that matching needs.
void Bot::put_command(Command command) {
    auto same = std::find_if(commands_.begin(), commands_.end(), [&](const Command& c) { return c.name == command.name; });
    if (same != commands_.end())
        *same = std::move(command);
    else
        commands_.push_back(std::move(command));
    sort_commands();
}

void Bot::command(std::string name, CommandCallback callback, Params params, std::string handler_name) {
    Command c;
    // The default is copied from name here, before the next line moves name away.
    c.handler_name = handler_name.empty() ? name : std::move(handler_name);
    c.name = std::move(name);
    c.params = params.list();
    c.callback = std::move(callback);
    c.owner = registering_owner_;
    put_command(std::move(c));
}

// Names are unique in the table, so at most one entry goes; the result tells whether there was
// one.
bool Bot::remove_command(const std::string& name) {
    return std::erase_if(commands_, [&](const Command& c) { return c.name == name; }) > 0;
}

// The pointer leads into commands_ and is good only until the table next changes, since adding,
// removing or sorting moves entries. Null means no such command.
const Command* Bot::get_command(const std::string& name) const {
    auto it = std::find_if(commands_.begin(), commands_.end(), [&](const Command& c) { return c.name == name; });
    return it == commands_.end() ? nullptr : &*it;
}

std::vector<std::string> Bot::command_names() const {
    std::vector<std::string> out;
    for (const auto& c : commands_) out.push_back(c.name);
    return out;
}

// ---- command processing ----

net::awaitable<void> Bot::process_commands(Message message) {
    // Messages written by bots are dropped, so a bot's reply that happens to begin with the prefix
    // starts nothing.
    if (message.author.bot) co_return;
    if (!message.content.starts_with(command_prefix)) co_return;
    std::string_view rest = std::string_view(message.content).substr(command_prefix.size());
    // No word boundary is required after the name: "!pingpong" runs "ping" with "pong".
    auto match = std::find_if(commands_.begin(), commands_.end(), [&](const Command& c) { return rest.starts_with(c.name); });
    // No match is silent: the author gets no reply about an unknown command.
    if (match == commands_.end()) co_return;
    // A copy: the command may change the table (or remove its own cog) while it runs.
    Command command = *match;
    // For "!ping pong", rest is "ping pong" and the argument text is "pong". It is copied into a
    // string because rest views message.content, which the next line moves away.
    std::string argument_text(net::trim(rest.substr(command.name.size())));
    co_await invoke(std::move(command), std::move(message), std::move(argument_text));
}

namespace {

// Binds the arguments, then runs the command; an argument error passes like any failure of
// the callback. `command` is the invoking frame's, alive across the call.
net::awaitable<void> bind_and_run(const Command& command, Message message, std::string argument_text) {
    CommandArgs args = bind_arguments(command.handler_name, command.params, argument_text);
    co_await command.callback(std::move(message), std::move(args));
}

}  // namespace

// Sorts failures three ways. An argument error whose text holds both "missing" and "required" is
// answered in the channel, another argument error is thrown on to the caller, and anything else is
// logged and ends here.
net::awaitable<void> Bot::invoke(Command command, Message message, std::string argument_text) {
    net::Contained<void> outcome;
    outcome = co_await net::contained(bind_and_run(command, message, std::move(argument_text)));
    if (!outcome.failed()) co_return;
    const std::exception_ptr failure = outcome.failure();
    try {
        std::rethrow_exception(failure);
    } catch (const CommandArgumentError& e) {
        std::string text = e.what();
        // A throw from one catch block isn't caught by the next one of the same try, so this
        // leaves invoke instead of reaching the logging branch. Client::fire then logs it as a
        // failure of the event handler.
        if (text.find("missing") == std::string::npos || text.find("required") == std::string::npos) throw;
    } catch (...) {
        loggers::client().error("Error in command '{}': {}", command.name, describe(failure));
        co_return;
    }
    // The reply is sent after the try statement because co_await isn't allowed inside a catch
    // block.
    Message::SendArgs reply;
    reply.content = std::string("\u274c Error: ") + describe(failure);
    (void)co_await message.reply(std::move(reply));
}

// ---- cogs ----

net::awaitable<void> Bot::add_cog(std::shared_ptr<Cog> cog) {
    // The cog is fully registered before cog_load runs, so that cog_load already finds its
    // commands and listeners in place. The name check comes first, so a refused cog changes
    // nothing.
    const std::string name = cog->name();
    if (cogs_.contains(name)) throw std::runtime_error("Cog '" + name + "' is already loaded");
    for (Command c : cog->commands()) {
        if (get_command(c.name))
            loggers::client().warning("Command '{}' from cog '{}' overwrites existing command", c.name, name);
        // The command shares ownership of its cog. The copy that process_commands runs therefore
        // keeps the cog alive even if the command removes it.
        c.keep_alive = cog;
        c.owner = registering_owner_;
        put_command(std::move(c));
    }
    // The registration shares ownership of the cog but is identified by the cog's handler.
    for (const auto& [event, handler] : cog->listeners()) add_listener(event, EventHandlerPtr(cog, handler.get()));
    cogs_[name] = cog;
    // Only cogs added during an extension's setup get an owner entry; drop_registrations_of finds
    // them by it.
    if (!registering_owner_.empty()) cog_owner_[name] = registering_owner_;
    co_await cog->cog_load();
    loggers::client().info("Loaded cog: {}", name);
}

net::awaitable<void> Bot::remove_cog(std::string cog_name) {
    auto it = cogs_.find(cog_name);
    if (it == cogs_.end()) throw std::runtime_error("Cog '" + cog_name + "' is not loaded");
    // This share keeps the cog alive to the end of the function, after the registrations and the
    // map entry have let go of it.
    std::shared_ptr<Cog> cog = it->second;
    // Runs before anything is removed, so if it throws, the cog stays registered as it was.
    co_await cog->cog_unload();
    for (const auto& c : cog->commands()) remove_command(c.name);
    // Builds a pointer equal to the one add_cog registered: shared pointers compare by the address
    // they hold, here that of the handler. The cog must therefore return the same handler objects
    // from each listeners() call.
    for (const auto& [event, handler] : cog->listeners()) remove_listener(event, EventHandlerPtr(cog, handler.get()));
    cogs_.erase(cog_name);
    cog_owner_.erase(cog_name);
    loggers::client().info("Removed cog: {}", cog_name);
}

net::awaitable<void> Bot::reload_cog(std::string cog_name) {
    co_await remove_cog(cog_name);
    loggers::client().info("Cog '{}' removed. Please re-add it with add_cog().", cog_name);
}

// Returns null for an unknown name; otherwise the caller shares ownership and can hold the cog
// past its removal.
std::shared_ptr<Cog> Bot::get_cog(const std::string& cog_name) const {
    auto it = cogs_.find(cog_name);
    return it == cogs_.end() ? nullptr : it->second;
}

// ---- extensions ----

net::awaitable<void> Bot::load_extension(std::string name) {
    if (extensions_.contains(name)) throw std::runtime_error("Extension '" + name + "' is already loaded");
    std::shared_ptr<ExtensionLibrary> lib;
    // Whatever goes wrong while finding or opening the unit is reported as one error type with the
    // extension's name in front.
    try {
        auto root = extension_path.empty() ? std::filesystem::current_path() : extension_path;
        lib = ExtensionLibrary::open(extension_file(root, name));
    } catch (const std::exception& e) {
        throw std::runtime_error("Failed to import extension '" + name + "': " + e.what());
    }
    ExtensionEntry setup = lib->entry("setup");
    if (!setup)
        throw std::runtime_error("Extension '" + name +
                                 "' is missing a setup() function. Extensions must have an async setup(bot) function.");
    // From here until the clear below, registrations are stamped with this name. The field holds a
    // single name, which is why loads must not overlap.
    registering_owner_ = name;
    net::Contained<void> outcome;
    // Cancellation is captured along with errors, so the owner name is cleared before either is
    // passed on.
    outcome = co_await net::contained(setup(*this), net::Cancellation::CAPTURE);
    registering_owner_.clear();
    if (outcome.failed()) {
        outcome.rethrow_if_cancelled();
        // What setup added stays, so the unit must stay mapped as well.
        extensions_orphans_.emplace_back(name, lib);
        throw std::runtime_error("Failed to load extension '" + name + "': " + describe(outcome.failure()));
    }
    // Listed only once setup has succeeded, so a failed extension doesn't count as loaded and may
    // be tried again.
    extensions_[name] = lib;
    loggers::client().info("Loaded extension: {}", name);
}

// Teardown gets the first chance to clean up, then leftovers are dropped, and only then is the
// unit released. A unit without teardown is accepted, and a failing teardown is logged without
// stopping the unload.
net::awaitable<void> Bot::unload_extension(std::string name) {
    auto it = extensions_.find(name);
    if (it == extensions_.end()) throw std::runtime_error("Extension '" + name + "' is not loaded");
    // Holds the unit mapped while teardown and the handlers' destructors may still run code from
    // it.
    std::shared_ptr<ExtensionLibrary> lib = it->second;
    if (ExtensionEntry teardown = lib->entry("teardown")) {
        net::Contained<void> outcome;
        outcome = co_await net::contained(teardown(*this));
        if (outcome.failed())
            loggers::client().error("Error in teardown for extension '{}': {}", name, describe(outcome.failure()));
    }
    co_await drop_registrations_of(name);
    extensions_.erase(name);
    lib.reset();  // the last reference: the unit is unmapped here
    loggers::client().info("Unloaded extension: {}", name);
}

// If loading fails after the unload, the error goes to the caller and the extension stays
// unloaded.
net::awaitable<void> Bot::reload_extension(std::string name) {
    if (!extensions_.contains(name)) throw std::runtime_error("Extension '" + name + "' is not loaded");
    co_await unload_extension(name);
    co_await load_extension(name);
    loggers::client().info("Reloaded extension: {}", name);
}

net::awaitable<void> Bot::drop_registrations_of(std::string owner) {
    // Handlers whose code lives in the unit would point into unmapped memory after dlclose.
    std::vector<std::string> owned_cogs;
    // The names are collected first because remove_cog erases from cog_owner_, which must not
    // happen under this loop.
    for (const auto& [cog, ext] : cog_owner_)
        if (ext == owner) owned_cogs.push_back(cog);
    for (const auto& cog : owned_cogs) {
        net::Contained<void> outcome;
        // The normal removal is tried first so that the cog's cog_unload runs. If that throws, the
        // cog is still registered, and force_remove_cog takes it out without calling cog_unload
        // again.
        outcome = co_await net::contained(remove_cog(cog));
        if (outcome.failed()) {
            loggers::client().error("Error in cog_unload of cog '{}': {}", cog, describe(outcome.failure()));
            force_remove_cog(cog);
        }
    }
    // Cogs are already gone with their commands and listeners, so these counts cover only what was
    // registered outside a cog or otherwise left over.
    std::size_t commands = std::erase_if(commands_, [&](const Command& c) { return c.owner == owner; });
    std::size_t listeners = remove_listeners_owned_by(owner);
    if (!owned_cogs.empty() || commands || listeners)
        loggers::client().warning("Extension '{}' left {} cog(s), {} command(s) and {} listener(s) behind; removed them before "
                         "unloading its code",
                         owner, owned_cogs.size(), commands, listeners);
}

// Does the work of remove_cog without cog_unload. Nothing here suspends, so the iterator found at
// the top is still good for the erase; a cog that is already gone is no error.
void Bot::force_remove_cog(const std::string& cog_name) {
    auto it = cogs_.find(cog_name);
    if (it == cogs_.end()) return;
    std::shared_ptr<Cog> cog = it->second;
    for (const auto& c : cog->commands()) remove_command(c.name);
    for (const auto& [event, handler] : cog->listeners()) remove_listener(event, EventHandlerPtr(cog, handler.get()));
    cogs_.erase(it);
    cog_owner_.erase(cog_name);
}

}  // namespace corvane
