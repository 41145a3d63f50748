// corvane-gravlin-sandbox: both stand-in services on loopback until Ctrl-C or SIGTERM, for
// trying corvane-gravlin without real servers (see --help and scripts/sandbox.sh).
#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <csignal>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "net/async.hpp"
#include "sandbox/launch/command_line.hpp"
#include "sandbox/launch/sandbox_run.hpp"

namespace {

// Completes on the first of the two signals; the set lives in the coroutine frame for as long as
// the wait lasts.
net::awaitable<void> wait_for_stop_signal() {
    boost::asio::signal_set signals(net::io(), SIGINT, SIGTERM);
    co_await signals.async_wait(boost::asio::use_awaitable);
}

}  // namespace

// Exit status 0 means help or an orderly stop, 1 a failure while starting, running or stopping,
// and 2 a bad command line.
int main(int argc, char** argv) {
    sandbox::launch::LaunchSettings settings;
    try {
        settings = sandbox::launch::parse_command_line(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const std::invalid_argument& e) {
        std::cerr << "corvane-gravlin-sandbox: " << e.what() << "\n";
        return 2;
    }
    if (settings.help) {
        std::cout << sandbox::launch::help_text();
        return 0;
    }
    try {
        sandbox::launch::SandboxRun run(std::move(settings), GRAVLIN_SEED_DIR);
        // Flushed because the process now waits for a signal, and piped output could otherwise sit
        // in the buffer until the end.
        std::cout << run.start() << std::flush;
        net::run(wait_for_stop_signal());
        // Reached only after a signal; an exception above skips finish() and destroys the run
        // instead.
        std::cout << "\nStopping.\n" << run.finish() << std::flush;
    } catch (const std::exception& e) {
        std::cerr << "corvane-gravlin-sandbox: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
