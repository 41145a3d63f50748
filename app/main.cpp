// Entry point of corvane-gravlin: terminal relaunch, logging, then the console shell on the
// event loop. Exit statuses: 0 after Exit, end of input or Ctrl-C; 1 when start-up fails; 2 for
// an unknown command-line argument.
#include <signal.h>
#include <unistd.h>

#include <iostream>
#include <string>

#include "app/command_line.hpp"
#include "app/logging_setup.hpp"
#include "app/relaunch.hpp"
#include "net/async.hpp"
#include "src/ui/app.hpp"
#include "src/ui/console.hpp"
#include "src/ui/terminal.hpp"

namespace {

// Ctrl-C may arrive while a prompt blocks the loop in a read or while work runs on the loop;
// either way nothing is cleaned up (as with an interrupted loop), so the handler ends the
// process itself with async-signal-safe calls only.
extern "C" void on_interrupt(int) {
    gravlin::ui::restore_terminal_from_signal();
    static const char text[] = "\nOperation terminated by user.\n";
    [[maybe_unused]] auto n = ::write(STDOUT_FILENO, text, sizeof text - 1);
    ::_exit(0);
}

void install_interrupt_handler() {
    struct sigaction sa {};
    sa.sa_handler = on_interrupt;
    sigemptyset(&sa.sa_mask);
    ::sigaction(SIGINT, &sa, nullptr);
    // A file-size limit reached while saving the state must fail that save (which stops the
    // copy with a line saying so), not kill the process in the middle of a post.
    ::signal(SIGXFSZ, SIG_IGN);
}

}  // namespace

int main(int argc, char** argv) {
    // Before the relaunch: --help from a pipe must answer there, not in a new terminal window.
    if (auto status = gravlin::app::handle_arguments(argc, argv, std::cout, std::cerr)) return *status;
    install_interrupt_handler();
    gravlin::app::relaunch_in_terminal(argc, argv);
    gravlin::app::setup_logging();
    try {
        net::run(gravlin::run_cli());
    } catch (const gravlin::ExitProgram& e) {
        return e.status;
    } catch (const std::exception& e) {
        gravlin::ui::Console::standard().print(gravlin::ui::Text(std::string("Failed to start tool: ") + e.what()));
        return 1;
    } catch (...) {
        gravlin::ui::Console::standard().print("Failed to start tool: unknown error");
        return 1;
    }
    return 0;
}
