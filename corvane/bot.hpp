#pragma once
// Bot: a Client with prefix commands, cogs and extensions. Its own "on_message" handler,
// registered first, runs command processing for every message before any user handler.
// Loop thread only. The Bot shares ownership of added cogs and owns loaded extension units;
// cog and extension operations are meant for the bot's own tasks, one at a time.
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "corvane/client.hpp"
#include "corvane/cog.hpp"
#include "corvane/command.hpp"
#include "corvane/extension.hpp"

namespace corvane {

struct BotOptions {
    // A message is a command only when its content begins with this (case-sensitive).
    std::string command_prefix = "!";
    Intents intents = Intents::default_();
    std::optional<std::string> api_url;
    GatewayOptions gateway;
};

class Bot : public Client {
public:
    explicit Bot(BotOptions options = {});
    ~Bot() override;

    std::string command_prefix;
    // Where dotted extension names are looked up; empty means the working directory.
    std::filesystem::path extension_path;

    // Registers (or replaces) a command; `handler_name` (default: `name`) is what argument
    // errors call it. The table stays ordered longest name first.
    void command(std::string name, CommandCallback callback, Params params = {}, std::string handler_name = {});
    bool remove_command(const std::string& name);
    [[nodiscard]] const Command* get_command(const std::string& name) const;
    // Names in table order: longest first, equal lengths in the order they entered.
    [[nodiscard]] std::vector<std::string> command_names() const;

    // Fails with "Cog '<name>' is already loaded"; a failing cog_load leaves the cog added.
    [[nodiscard]] net::awaitable<void> add_cog(std::shared_ptr<Cog> cog);
    // Fails with "Cog '<name>' is not loaded"; a failing cog_unload leaves the cog added.
    [[nodiscard]] net::awaitable<void> remove_cog(std::string cog_name);
    // Removes the cog; adding a new instance is the caller's part.
    [[nodiscard]] net::awaitable<void> reload_cog(std::string cog_name);
    [[nodiscard]] std::shared_ptr<Cog> get_cog(const std::string& cog_name) const;
    [[nodiscard]] std::map<std::string, std::shared_ptr<Cog>> cogs() const { return cogs_; }

    [[nodiscard]] net::awaitable<void> load_extension(std::string name);
    [[nodiscard]] net::awaitable<void> unload_extension(std::string name);
    [[nodiscard]] net::awaitable<void> reload_extension(std::string name);
    [[nodiscard]] std::map<std::string, std::shared_ptr<ExtensionLibrary>> extensions() const { return extensions_; }

    // The bot's own "on_message" handler.
    [[nodiscard]] net::awaitable<void> process_commands(Message message);

private:
    void put_command(Command command);
    void sort_commands();
    [[nodiscard]] net::awaitable<void> invoke(Command command, Message message, std::string argument_text);
    [[nodiscard]] net::awaitable<void> drop_registrations_of(std::string owner);
    void force_remove_cog(const std::string& cog_name);

    std::vector<Command> commands_;
    std::map<std::string, std::shared_ptr<Cog>> cogs_;
    std::map<std::string, std::string> cog_owner_;  // cog name -> extension that added it
    std::map<std::string, std::shared_ptr<ExtensionLibrary>> extensions_;
    // Units whose setup failed after registering code: they stay mapped for the bot's life.
    std::vector<std::pair<std::string, std::shared_ptr<ExtensionLibrary>>> extensions_orphans_;
};

}  // namespace corvane
