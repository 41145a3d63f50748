/*
 * Runs the server side of the gateway protocol. For each socket one coroutine reads frames and
 * acts on them, while a second one writes what the outbox holds, so replies and dispatches leave
 * in the order they were queued. A session outlives its connection: dispatches are numbered and
 * kept even while no socket is attached, and RESUME replays them on a new one. The hub and the
 * running coroutines share one state object, whose null store tells them that the hub is gone.
 */
#include "sandbox/corvane/gateway.hpp"

#include <algorithm>
#include <cmath>
#include <deque>
#include <optional>

#include "net/async.hpp"
#include "net/log.hpp"
#include "sandbox/loggers.hpp"

namespace sandbox::corvane {

namespace {

enum Op : int {
    DISPATCH = 0,
    HEARTBEAT = 1,
    IDENTIFY = 2,
    PRESENCE_UPDATE = 3,
    RESUME = 6,
    RECONNECT = 7,
    INVALID_SESSION = 9,
    HELLO = 10,
    HEARTBEAT_ACK = 11,
};

constexpr int UNKNOWN_OPCODE = 4001;
constexpr int DECODE_ERROR = 4002;
constexpr int NOT_AUTHENTICATED = 4003;
constexpr int AUTHENTICATION_FAILED = 4004;
constexpr int ALREADY_AUTHENTICATED = 4005;


std::string frame(int op, const Json& d) { return Json{{"op", op}, {"d", d}}.dump(); }

struct Session;

// One outbox entry: a frame or, when close_code is set, a close that goes out after the frames
// queued ahead of it.
struct Outgoing {
    std::string text;
    std::optional<int> close_code;
};

// Shared by its reader, its writer and the state's list. It holds its session strongly while the
// session's `live` points back weakly, so the two do not keep each other alive.
struct Connection {
    std::shared_ptr<ServerWebSocket> ws;
    std::deque<Outgoing> outbox;
    net::Event wake;
    bool done = false;
    std::shared_ptr<Session> session;
};

struct Session {
    std::string id;
    std::uint64_t seq = 0;
    std::deque<std::pair<std::uint64_t, std::string>> history;  // sent dispatches for RESUME
    std::weak_ptr<Connection> live;
};

}  // namespace

struct GatewayHub::State {
    Store* store = nullptr;  // null once the hub is gone
    Options options;
    std::function<std::string()> gateway_url;
    GatewayFaults faults;
    GatewayStats stats;
    std::vector<Json> received;
    std::vector<std::shared_ptr<Connection>> connections;
    std::vector<std::shared_ptr<Session>> sessions;

    void enqueue(Connection& c, std::string text) {
        c.outbox.push_back(Outgoing{std::move(text), std::nullopt});
        c.wake.set();
    }
    void enqueue_close(Connection& c, int code) {
        c.outbox.push_back(Outgoing{{}, code});
        c.wake.set();
    }

    // Numbers the dispatch in the session, keeps it for RESUME, and sends it when connected.
    void send_dispatch(Session& s, const std::string& event, const Json& data) {
        // Counted up first, so the first dispatch of a session is number 1 and a client that has
        // seen nothing can resume from 0.
        ++s.seq;
        std::string text = Json{{"op", DISPATCH}, {"d", data}, {"s", s.seq}, {"t", event}}.dump();
        // Kept before looking for a socket, so a session without one still collects its
        // dispatches. With a replay_buffer of 2, after number 5 only 4 and 5 remain.
        s.history.emplace_back(s.seq, text);
        while (s.history.size() > options.replay_buffer) s.history.pop_front();
        if (auto c = s.live.lock(); c && !c->done) enqueue(*c, std::move(text));
    }

    std::shared_ptr<Session> find_session(const std::string& id) {
        for (auto& s : sessions)
            if (s->id == id) return s;
        return nullptr;
    }

    void handle(const std::shared_ptr<Connection>& c, const std::string& text);
    void identify(const std::shared_ptr<Connection>& c, const Json& d);
    void resume(const std::shared_ptr<Connection>& c, const Json& d);
};

void GatewayHub::State::handle(const std::shared_ptr<Connection>& c, const std::string& text) {
    Json payload;
    try {
        payload = Json::parse(text);
    } catch (const Json::parse_error&) {
        // Text that does not parse is recorded as a JSON string, so received() shows it as well.
        received.push_back(text);
        enqueue_close(*c, DECODE_ERROR);
        return;
    }
    received.push_back(payload);
    if (!payload.is_object() || !payload.contains("op") || !payload["op"].is_number_integer()) {
        enqueue_close(*c, DECODE_ERROR);
        return;
    }
    const Json d = payload.value("d", Json(nullptr));
    switch (payload["op"].get<int>()) {
    case HEARTBEAT:
        ++stats.heartbeats;
        // A heartbeat is answered even before IDENTIFY; stop_acking holds back the reply but not
        // the count.
        if (!faults.stop_acking) enqueue(*c, frame(HEARTBEAT_ACK, nullptr));
        return;
    case IDENTIFY:
        ++stats.identifies;
        if (c->session) return enqueue_close(*c, ALREADY_AUTHENTICATED);
        return identify(c, d);
    case RESUME:
        ++stats.resumes;
        if (c->session) return enqueue_close(*c, ALREADY_AUTHENTICATED);
        return resume(c, d);
    case PRESENCE_UPDATE:
        if (!c->session) enqueue_close(*c, NOT_AUTHENTICATED);
        return;
    default:
        enqueue_close(*c, UNKNOWN_OPCODE);
    }
}

void GatewayHub::State::identify(const std::shared_ptr<Connection>& c, const Json& d) {
    if (!store || !d.is_object() || d.value("token", Json(nullptr)) != store->bot_token)
        return enqueue_close(*c, AUTHENTICATION_FAILED);
    // The connection stays open without a session, so another IDENTIFY is handled afresh and not
    // refused as a second login.
    if (faults.never_ready) return;
    auto s = std::make_shared<Session>();
    s->id = store->new_token().substr(0, 32);
    // Must be set before READY is sent: send_dispatch finds the socket through it and would
    // otherwise only fill the history.
    s->live = c;
    c->session = s;
    sessions.push_back(s);
    Json guilds = Json::array();
    for (auto* g : store->bot_guilds()) guilds.push_back(Json{{"id", g->object["id"]}, {"unavailable", true}});
    Json ready{{"v", 1}, {"user", store->bot_user}, {"guilds", std::move(guilds)}, {"session_id", s->id}};
    // An override set to empty text, unlike one left unset, keeps resume_gateway_url out of READY.
    const std::string resume_url = faults.resume_url.value_or(gateway_url());
    if (!resume_url.empty()) ready["resume_gateway_url"] = resume_url;
    ready["application"] = Json{{"id", store->bot_user["id"]}};
    send_dispatch(*s, "READY", ready);
    if (options.send_guild_create)
        for (auto* g : store->bot_guilds()) send_dispatch(*s, "GUILD_CREATE", store->guild_create_json(*g));
}

void GatewayHub::State::resume(const std::shared_ptr<Connection>& c, const Json& d) {
    if (!store || !d.is_object() || d.value("token", Json(nullptr)) != store->bot_token)
        return enqueue_close(*c, AUTHENTICATION_FAILED);
    auto s = find_session(d.value("session_id", std::string()));
    const Json seq_value = d.value("seq", Json(nullptr));
    // A missing or negative seq reads as 0, which asks for everything since the session began.
    const std::uint64_t after = seq_value.is_number_unsigned() ? seq_value.get<std::uint64_t>() : 0;
    // The session is gone, or the dispatches after `seq` are no longer all kept.
    const bool lost = !s || after > s->seq ||
                      (!s->history.empty() && s->history.front().first > after + 1);
    // With 4 to 9 in the history, `after` 3 can resume because 4 comes next; 2 cannot, as 3 is
    // gone, and 10 is ahead of the session. The socket stays open without a session, so the client
    // can IDENTIFY on it.
    if (lost) return enqueue(*c, frame(INVALID_SESSION, false));
    // The client may be back before its old socket has ended; closing that one leaves a single
    // live connection for the session.
    if (auto old = s->live.lock(); old && old != c && !old->done) enqueue_close(*old, 4000);
    s->live = c;
    c->session = s;
    // The replay must come before RESUMED is sent: that dispatch joins the history under a new
    // number, and a later loop would send it twice.
    for (const auto& [n, text] : s->history)
        if (n > after) enqueue(*c, text);
    send_dispatch(*s, "RESUMED", Json::object());
}

// The store is kept as a plain pointer and must outlive the hub; the options are copied.
GatewayHub::GatewayHub(Store& store, const Options& options, std::function<std::string()> gateway_url)
    : state_(std::make_shared<State>()) {
    state_->store = &store;
    state_->options = options;
    state_->gateway_url = std::move(gateway_url);
}

GatewayHub::~GatewayHub() {
    // Reader and writer coroutines can hold the state beyond this point, and the null store keeps
    // them from using a store that may be gone. Setting `done` and waking lets each writer finish,
    // and drop() cuts the sockets.
    state_->store = nullptr;
    for (auto& c : state_->connections) {
        c->done = true;
        c->wake.set();
        c->ws->drop();
    }
}

namespace {

net::awaitable<void> write_loop(std::shared_ptr<GatewayHub::State> s, std::shared_ptr<Connection> c);

}  // namespace

WsHandler GatewayHub::handler() {
    std::shared_ptr<State> state = state_;
    // Captures the state and not `this`, so a running connection does not depend on the hub. The
    // coroutine reads `state` through the closure, so the handler object must stay alive while it
    // runs.
    return [state](std::shared_ptr<ServerWebSocket> ws, Request) -> net::awaitable<void> {
        auto c = std::make_shared<Connection>();
        c->ws = ws;
        state->connections.push_back(c);
        ++state->stats.connections;
        auto writer = net::Task<void>::spawn(write_loop(state, c));
        // The interval is scaled by 1000 and rounded to an integer: 41.25 goes out as 41250.
        state->enqueue(*c, frame(HELLO, Json{{"heartbeat_interval",
                                              std::llround(state->options.heartbeat_interval.count() * 1000)}}));
        while (!c->done) {
            net::WsMessage msg = co_await ws->receive();
            if (msg.kind == net::WsMessage::Kind::CLOSE || msg.kind == net::WsMessage::Kind::ERROR) break;
            if (state->store) state->handle(c, msg.data);
        }
        c->done = true;
        c->wake.set();
        // Waits for the writer so that the connection leaves the list only when nothing is writing
        // to it any more. The session stays in `sessions`, ready for RESUME.
        co_await writer.wait();
        std::erase(state->connections, c);
    };
}

namespace {

net::awaitable<void> write_loop(std::shared_ptr<GatewayHub::State> s, std::shared_ptr<Connection> c) {
    try {
        while (true) {
            // The loop tests again after each wake, since the event may have been set for a frame
            // already sent. Nothing suspends between the test and clear(), so on the loop thread
            // no wake-up is lost.
            while (c->outbox.empty() && !c->done) {
                c->wake.clear();
                co_await c->wake.wait();
            }
            // Reached with an empty outbox only when `done` is set; frames still queued at that
            // moment are tried first.
            if (c->outbox.empty()) break;
            // Taken out of the queue before the co_await, because drop_all() may clear the outbox
            // while the write is suspended.
            Outgoing out = std::move(c->outbox.front());
            c->outbox.pop_front();
            if (out.close_code) {
                co_await c->ws->close(*out.close_code);
                c->done = true;
                break;
            }
            if (s->faults.binary_frames) co_await c->ws->send_binary(std::move(out.text));
            else co_await c->ws->send_text(std::move(out.text));
        }
    } catch (const std::exception& e) {
        // The client went away while a frame was being written; the reader notices too.
        loggers::corvane_gateway().debug("gateway write ended: {}", e.what());
        // Stops further dispatches from being queued on this connection.
        c->done = true;
    }
}

}  // namespace

void GatewayHub::dispatch(const std::string& event, const Json& data) {
    // Goes by session, not by connection: a session without a socket gets the event on RESUME, and
    // a socket that has not identified gets nothing.
    for (auto& s : state_->sessions) state_->send_dispatch(*s, event, data);
}

GatewayFaults& GatewayHub::faults() { return state_->faults; }

void GatewayHub::close_all(int code) {
    for (auto& c : state_->connections)
        if (!c->done) state_->enqueue_close(*c, code);
}

void GatewayHub::drop_all() {
    for (auto& c : state_->connections) {
        c->done = true;
        // Without this the writer would still try the queued frames, as it stops only once the
        // outbox is empty.
        c->outbox.clear();
        c->wake.set();
        c->ws->drop();
    }
}

// Sent to connections without a session too. The sessions themselves stay, so a later RESUME is
// judged by token and history as before.
void GatewayHub::send_invalid_session(bool resumable) {
    for (auto& c : state_->connections)
        if (!c->done) state_->enqueue(*c, frame(INVALID_SESSION, resumable));
}

void GatewayHub::send_reconnect() {
    for (auto& c : state_->connections)
        if (!c->done) state_->enqueue(*c, frame(RECONNECT, nullptr));
}

const GatewayStats& GatewayHub::stats() const { return state_->stats; }

std::size_t GatewayHub::open_connections() const {
    // A connection whose close is still waiting in the outbox counts as open.
    return static_cast<std::size_t>(std::count_if(state_->connections.begin(), state_->connections.end(),
                                                  [](const auto& c) { return !c->done; }));
}

const std::vector<Json>& GatewayHub::received() const { return state_->received; }
void GatewayHub::clear_received() { state_->received.clear(); }

std::vector<std::string> GatewayHub::session_ids() const {
    std::vector<std::string> out;
    // Listed in the order of IDENTIFY, sessions without a socket included.
    for (const auto& s : state_->sessions) out.push_back(s->id);
    return out;
}

}  // namespace sandbox::corvane
