// Client::run lives apart from client.cpp: it is the only part that needs Asio's signal
// handling, and that header is costly to compile.
#include "corvane/client.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>

#include <csignal>

#include "net/log.hpp"

namespace corvane {

void Client::run(std::string token) {
    boost::asio::signal_set signals(net::io(), SIGINT, SIGTERM);
    bool interrupted = false;
    signals.async_wait([this, &interrupted](const boost::system::error_code& ec, int) {
        if (ec) return;
        interrupted = true;
        net::spawn_detached(close(), "client close");
    });
    auto body = [this](std::string t) -> net::awaitable<void> {
        co_await start(std::move(t));
        if (!closed_) co_await close();
    };
    try {
        net::run(body(std::move(token)));
    } catch (...) {
        signals.cancel();
        throw;
    }
    signals.cancel();
    if (interrupted) net::log::get("corvane.client").info("Bot stopped by KeyboardInterrupt");
}

}  // namespace corvane
