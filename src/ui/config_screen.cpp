// The configuration editor of MigrationCLI.
#include "src/ui/app.hpp"
#include "src/ui/prompt.hpp"

namespace gravlin {

using ui::Text;
namespace styles = ui::styles;

net::awaitable<void> MigrationCLI::edit_configuration() {
    co_await validate_config();

    console.blank_line();
    console.print("Configuration Status:", styles::BOLD);
    console.print(Text("Discord Bot Token ").append(get_status_str("discord_token", "discord_bot_name")));
    console.print(Text("Corvane Bot Token ").append(get_status_str("corvane_token", "corvane_bot_name")));
    console.print(Text("Discord Server ID ").append(get_status_str("discord_server", "discord_server_name")));
    console.print(Text("Corvane Community ID ").append(get_status_str("corvane_community", "corvane_community_name")));

    if (!ui::confirm(console, Text("Edit now?"))) co_return;

    console.blank_line();
    console.print(Text("Configuration Editor", styles::BOLD).append(" (leave blank to keep current)"));
    // Tokens are never shown: not as a default, not as they are typed.
    const ui::TextOptions hidden_token_discord{config.discord_bot_token, false, true};
    const ui::TextOptions hidden_token_corvane{config.corvane_bot_token, false, true};
    std::string discord_token = ui::ask_text(console, Text("Discord Bot Token"), hidden_token_discord);
    std::string corvane_token = ui::ask_text(console, Text("Corvane Bot Token"), hidden_token_corvane);
    std::string server_id = ui::ask_text(console, Text("Discord Server ID"), {config.discord_server_id, true, false});
    std::string community_id =
        ui::ask_text(console, Text("Corvane Community ID"), {config.corvane_community_id, true, false});

    if (discord_token == config.discord_bot_token && corvane_token == config.corvane_bot_token &&
        server_id == config.discord_server_id && community_id == config.corvane_community_id) {
        console.print("No changes made.", styles::YELLOW);
        co_return;
    }

    config.discord_bot_token = discord_token;
    config.corvane_bot_token = corvane_token;
    config.discord_server_id = server_id;
    config.corvane_community_id = community_id;
    register_secrets();
    // Saved before validation: the operator's edit survives even when it does not validate.
    save_config(config);
    co_await engine->close_connections();
    // The old engine goes first: a rebuild that fails (a server id that is not decimal) ends
    // the program, as it would at start-up.
    engine.reset();
    engine = make_engine();

    console.print("Validating new configuration...", styles::YELLOW);
    co_await update_validation_status();
    console.blank_line();
    console.print(Text("Discord Bot Token ").append(get_status_str("discord_token")));
    console.print(Text("Corvane Bot Token ").append(get_status_str("corvane_token")));
    console.print(Text("Discord Server ID ").append(get_status_str("discord_server")));
    console.print(Text("Corvane Community ID ").append(get_status_str("corvane_community")));
    console.print("Configuration updated and saved to config.yaml!", styles::BOLD_GREEN);
}

}  // namespace gravlin
