// The writer's bot session: start, readiness, validation and close.
#include "src/corvane_bot/writer.hpp"

#include <stdexcept>

#include "net/log.hpp"

namespace gravlin {

namespace {

bool is_decimal(const std::string& text) {
    if (text.empty()) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

std::string checked_community_id(std::string id) {
    if (!is_decimal(id)) throw std::invalid_argument("Corvane community id must be decimal digits, got '" + id + "'");
    return id;
}

}  // namespace

CorvaneWriter::CorvaneWriter(std::string token_, std::string community_id_, LinePrinter& out)
    : token(std::move(token_)), community_id(checked_community_id(std::move(community_id_))), out_(out) {}

CorvaneWriter::~CorvaneWriter() {
    // A task still running here would call into a destroyed bot on its next turn.
    _bot_task.cancel();
}

corvane::HTTPClient* CorvaneWriter::client() const noexcept { return bot ? bot->_http.get() : nullptr; }

corvane::HTTPClient& CorvaneWriter::rest() const { return *rest_shared(); }

std::shared_ptr<corvane::HTTPClient> CorvaneWriter::rest_shared() const {
    if (!bot || !bot->_http)
        throw std::logic_error("The Corvane writer is not started: start() it before using the REST client");
    return bot->_http;
}

net::awaitable<void> CorvaneWriter::start() {
    if (bot && _bot_task.valid() && !_bot_task.done()) co_return;

    // The previous bot's task has ended (close waited for it), so nothing refers to it any more.
    bot = std::make_unique<corvane::Bot>();
    _ready_event.clear();
    _ready_wait_done = false;
    auto on_ready = [this]() -> net::awaitable<void> {
        _ready_event.set();
        co_return;
    };
    bot->event("on_ready", on_ready);
    _bot_task = net::Task<void>::spawn(bot->start(token));
    // Gives up silently: a writer without gateway still works through REST.
    [[maybe_unused]] bool ready = co_await _ready_event.wait_for(WRITER_READY_TIMEOUT);
}

net::awaitable<CorvaneWriter::Validation> CorvaneWriter::validate() {
    if (!bot || !_ready_event.is_set()) co_await start();

    Validation result;
    // Whatever went wrong ends the checks with what was found so far; only a cancellation passes.
    net::Contained<void> checked;
    checked = co_await net::contained(read_validation(result));
    co_return result;
}

net::awaitable<void> CorvaneWriter::read_validation(Validation& found) {
    auto& http = rest();
    if (const auto& user = bot->user()) {
        found.token = true;
        found.bot_name = user->username;
    } else {
        Json me;
        me = co_await http.get_current_user();
        if (me.is_object() && !me.empty()) {
            found.token = true;
            if (auto it = me.find("username"); it != me.end() && it->is_string()) found.bot_name = it->get<std::string>();
        }
    }
    Json guild;
    guild = co_await http.get_guild(community_id);
    if (guild.is_object() && !guild.empty()) {
        found.community = true;
        if (auto it = guild.find("name"); it != guild.end() && it->is_string())
            found.community_name = it->get<std::string>();
    }
}

net::awaitable<void> CorvaneWriter::close() {
    if (bot) {
        // A bot that fails to close still has its task ended below; only a cancellation passes.
        net::Contained<void> closed;
        closed = co_await net::contained(bot->close());
    }
    if (_bot_task.valid()) {
        _bot_task.cancel();
        co_await _bot_task.wait();
    }
    _ready_event.clear();
}

}  // namespace gravlin
