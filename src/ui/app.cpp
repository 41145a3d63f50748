#include "src/ui/app.hpp"

#include <array>

#include "net/log.hpp"
#include "src/ui/box.hpp"
#include "src/ui/prompt.hpp"

namespace gravlin {

using ui::Text;
namespace styles = ui::styles;

namespace {

std::string quoted(const std::string& name) {
    std::string out;
    out.reserve(name.size() + 2);
    out.append(1, '"').append(name).append(1, '"');
    return out;
}

}  // namespace

MigrationCLI::MigrationCLI(ui::Console& out) : console(out) {
    try {
        state_lock = StateLock::take("state.json");
    } catch (const StateInUse& e) {
        console.print(e.what(), styles::BOLD_RED);
        throw ExitProgram{1};
    }
    try {
        config = load_config(console);
    } catch (const std::exception& e) {
        console.print(std::string("Failed to load config: ") + e.what(), styles::BOLD_RED);
        throw ExitProgram{1};
    }
    register_secrets();
    engine = make_engine();
    tokens_valid = false;
    reset_validation_results();
    rate_limit_handler_ = std::make_shared<ui::RateLimitHandler>(console);
    net::log::attach("discord", rate_limit_handler_);
    net::log::attach("corvane", rate_limit_handler_);
}

MigrationCLI::~MigrationCLI() {
    if (!rate_limit_handler_) return;
    net::log::detach("discord", rate_limit_handler_);
    net::log::detach("corvane", rate_limit_handler_);
}

std::unique_ptr<MigrationEngine> MigrationCLI::make_engine() const {
    return std::make_unique<MigrationEngine>(config, "state.json", console);
}

void MigrationCLI::register_secrets() const {
    net::log::add_secret(config.discord_bot_token);
    net::log::add_secret(config.corvane_bot_token);
}

void MigrationCLI::reset_validation_results() {
    validation_results = nlohmann::ordered_json{
        {"discord_token", false}, {"discord_bot_name", nullptr},
        {"discord_server", false}, {"discord_server_name", nullptr},
        {"corvane_token", false}, {"corvane_bot_name", nullptr},
        {"corvane_community", false}, {"corvane_community_name", nullptr},
    };
}

Text MigrationCLI::get_status_str(std::string_view key, std::optional<std::string_view> name_key) const {
    auto it = validation_results.find(key);
    bool valid = it != validation_results.end() && it->is_boolean() && it->get<bool>();
    if (!valid) return Text("[INVALID]", styles::BOLD_RED);
    Text t("[VALID]", styles::BOLD_GREEN);
    if (name_key) {
        auto name = validation_results.find(*name_key);
        if (name != validation_results.end() && name->is_string() && !name->get<std::string>().empty()) {
            t.append(" ");
            t.append(quoted(name->get<std::string>()));
        }
    }
    return t;
}

void MigrationCLI::print_menu() const {
    auto name_of = [this](const char* key) {
        auto it = validation_results.find(key);
        if (it != validation_results.end() && it->is_string() && !it->get<std::string>().empty())
            return Text(quoted(it->get<std::string>()), styles::BOLD_GREEN);
        return Text("NOT SET UP", styles::BOLD_RED);
    };
    console.blank_line();
    console.print_lines(ui::box("Corvane Gravlin", styles::BOLD_BLUE));
    console.print(Text("Discord Server: ", styles::BOLD_CYAN).append(name_of("discord_server_name")));
    console.print(Text("Corvane Community: ", styles::BOLD_CORVANE).append(name_of("corvane_community_name")));
    console.print("Main Menu", styles::BOLD);
}

namespace {

using Action = net::awaitable<void> (MigrationCLI::*)();

// One row per main menu entry: the key typed, the line shown, the screen run.
struct MenuEntry {
    const char* key;
    Text (*label)(const MigrationCLI&);
    Action action;
};

const std::array<MenuEntry, 9>& menu_entries() {
    static const std::array<MenuEntry, 9> entries{{
        {"1", [](const MigrationCLI&) { return Text("(1) Clone Server Template (Channels & Categories)"); },
         &MigrationCLI::clone_server_template},
        {"2", [](const MigrationCLI&) { return Text("(2) Copy Roles & Permissions"); }, &MigrationCLI::copy_roles},
        {"3", [](const MigrationCLI&) { return Text("(3) Copy Emojis & Stickers"); }, &MigrationCLI::copy_emojis},
        {"4", [](const MigrationCLI&) { return Text("(4) Sync Server Name, Logo and Banner"); },
         &MigrationCLI::sync_server_metadata},
        {"5", [](const MigrationCLI&) { return Text("(5) Migrate message history"); },
         &MigrationCLI::migrate_message_history},
        {"6",
         [](const MigrationCLI& cli) {
             return Text("(6) Configuration ")
                 .append(cli.tokens_valid ? Text("[VALID]", styles::BOLD_GREEN) : Text("[INVALID]", styles::BOLD_RED));
         },
         &MigrationCLI::edit_configuration},
        {"7", [](const MigrationCLI&) { return Text("(7) ").append("⚠  Danger Zone", styles::BOLD_RED); },
         &MigrationCLI::danger_zone},
        {"8", [](const MigrationCLI&) { return Text("(8) Migrate every channel's history"); },
         &MigrationCLI::migrate_server_history},
        // Exit has no screen: the loop ends on it.
        {"Q", [](const MigrationCLI&) { return Text("(Q) Exit"); }, nullptr},
    }};
    return entries;
}

}  // namespace

net::awaitable<void> MigrationCLI::run() {
    co_await validate_config();

    ui::ChoiceOptions menu{{}, "Q", true};
    for (const auto& e : menu_entries()) menu.choices.emplace_back(e.key);
    menu.choices.emplace_back("q");

    bool input_ended = false;
    try {
        for (;;) {
            print_menu();
            for (const auto& e : menu_entries()) console.print(e.label(*this));
            console.blank_line();
            std::string choice = ui::ask_choice(console, Text("Select an option"), menu);
            const MenuEntry* chosen = nullptr;
            for (const auto& e : menu_entries())
                if (choice == e.key) chosen = &e;
            if (!chosen || !chosen->action) break;
            co_await (this->*chosen->action)();
        }
    } catch (const ui::EndOfInput&) {
        // Nobody is left to answer: leave as if Exit had been chosen.
        input_ended = true;
    }
    if (input_ended) console.blank_line();
    console.print("Exiting tool...", styles::YELLOW);
    co_await engine->close_connections();
}

net::awaitable<void> run_cli() {
    MigrationCLI cli;
    co_await cli.run();
}

}  // namespace gravlin
