// The configuration editor of MigrationCLI.
#include <charconv>
#include <cstdint>

#include "net/text.hpp"
#include "src/ui/app.hpp"
#include "src/ui/prompt.hpp"

namespace gravlin {

using ui::Text;
namespace styles = ui::styles;

namespace {

// Both ids go into request paths and are read as 64-bit numbers when the engine is built; a
// typo saved to config.yaml would end the tool at this and every later start.
bool is_id(std::string_view text) {
    std::uint64_t id = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), id);
    return !text.empty() && ec == std::errc() && end == text.data() + text.size();
}

// Asks until the answer (blanks around it dropped) is an id; blank keeps `current`.
std::string ask_id(ui::Console& console, const std::string& label, const std::string& current) {
    for (;;) {
        std::string answer(net::trim(ui::ask_text(console, Text(label), {current, true, false})));
        if (is_id(answer)) return answer;
        console.print(label + " '" + answer + "' is not a number: type its digits only.", styles::RED);
    }
}

}  // namespace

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
    std::string server_id = ask_id(console, "Discord Server ID", config.discord_server_id);
    std::string community_id = ask_id(console, "Corvane Community ID", config.corvane_community_id);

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
