#pragma once
// The console shell on scripted input in a scratch folder, against both stand-in services:
// config.yaml names their bots, server and community unless a test writes its own. Waits
// run on a sped-up clock so that a ten-second readiness wait costs a fraction of a second.
#include <sstream>
#include <string>

#include "net/clock.hpp"
#include "src/ui/app.hpp"
#include "scratch_dir.hpp"
#include "stand_ins.hpp"

namespace testing_support {

class ShellOnStandIns {
public:
    explicit ShellOnStandIns(nlohmann::ordered_json source = small_source(),
                             sandbox::corvane::Seed target = target_with(),
                             sandbox::discord::Options discord_options = {})
        : services(std::move(source), std::move(target), std::move(discord_options)) {
        gravlin::save_config(services.config());
    }

    // Runs the whole shell (validation, then the menu) on `input`; returns what it printed.
    std::string run(const std::string& input) {
        std::istringstream in(input);
        std::ostringstream out;
        gravlin::ui::Console console(in, out);
        {
            gravlin::MigrationCLI cli(console);
            net::run(cli.run());
            ran_engine_running = cli.engine->is_running;
            ran_writer_bot_open = cli.engine->corvane_writer.bot && !cli.engine->corvane_writer.bot->is_closed();
        }
        return out.str();
    }

    static int count(const std::string& text, const std::string& what) {
        int n = 0;
        for (auto p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
        return n;
    }

    net::ScopedClockSpeed fast{50.0};
    ScratchDir dir;
    StandIns services;
    // After run(): the engine's stop flag and whether the writer's bot was left open.
    bool ran_engine_running = false;
    bool ran_writer_bot_open = false;
};

}  // namespace testing_support
