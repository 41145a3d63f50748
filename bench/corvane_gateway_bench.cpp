// Timed program: a Client receives MESSAGE_CREATE dispatches from a loopback gateway at a fixed
// rate (default 10,000 per second for 10 seconds) and we check that it keeps up (every event
// handled, little lag at the end) and that memory does not grow with the number of events.
// Usage: corvane_gateway_bench [rate_per_second] [seconds]
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include <nlohmann/json.hpp>

#include "corvane/client.hpp"
#include "net/async.hpp"
#include "sandbox/http_server.hpp"

namespace {

using Json = nlohmann::ordered_json;
using Clock = std::chrono::steady_clock;

long rss_kib() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

std::string message_frame(long seq) {
    Json d = Json::parse(R"({"id":"1","channel_id":"2","content":"hello there","timestamp":"2026-01-01T00:00:00Z",
        "author":{"id":"3","username":"someone"}})");
    d["id"] = std::to_string(1000 + seq);
    Json f = Json::object();
    f["op"] = 0;
    f["d"] = std::move(d);
    f["s"] = seq;
    f["t"] = "MESSAGE_CREATE";
    return f.dump();
}

}  // namespace

int main(int argc, char** argv) {
    const long rate = argc > 1 ? std::atol(argv[1]) : 10000;
    const long seconds = argc > 2 ? std::atol(argv[2]) : 10;
    const long total = rate * seconds;
    // Frames go out in batches every 10 ms, which is how a busy server flushes anyway.
    const long per_tick = std::max(1L, rate / 100);

    long received = 0;
    long rss_at_quarter = 0;
    std::size_t max_in_flight = 0;
    Clock::time_point last_sent{}, last_received{};

    // The look-up route answers with the socket URL, known once the server listens.
    auto gateway_url = std::make_shared<std::string>();
    auto rest = [gateway_url](sandbox::Request r) -> net::awaitable<sandbox::Response> {
        if (r.path != "/v1/gateway/bot") co_return sandbox::json_response(404, "{}");
        Json body = Json::object();
        body["url"] = *gateway_url;
        co_return sandbox::json_response(200, body.dump());
    };
    sandbox::HttpServer server(rest);
    server.on_websocket("/gateway", [&](std::shared_ptr<sandbox::ServerWebSocket> ws, sandbox::Request) -> net::awaitable<void> {
        co_await ws->send_text(R"({"op":10,"d":{"heartbeat_interval":41250}})");
        (void)co_await ws->receive();  // identify
        co_await ws->send_text(R"({"op":0,"s":0,"t":"READY","d":{"session_id":"b","user":{"id":"1","username":"bench"}}})");
        auto start = Clock::now();
        for (long sent = 0; sent < total;) {
            for (long i = 0; i < per_tick && sent < total; ++i) co_await ws->send_text(message_frame(++sent));
            auto due = start + std::chrono::microseconds(sent * 1000000 / rate);
            auto now = Clock::now();
            if (due > now) co_await net::sleep(net::Duration(std::chrono::duration<double>(due - now).count()));
        }
        last_sent = Clock::now();
        // Keep the socket open until the client closes it.
        while (ws->is_open()) {
            auto m = co_await ws->receive();
            if (m.kind == net::WsMessage::Kind::CLOSE || m.kind == net::WsMessage::Kind::ERROR) break;
        }
    });
    server.start();
    *gateway_url = server.ws_base_url() + "/gateway";

    corvane::ClientOptions options;
    options.api_url = server.base_url() + "/v1";
    corvane::Client client(options);
    client.event("on_message", [&](corvane::Message) -> net::awaitable<void> {
        ++received;
        last_received = Clock::now();
        if (client._gateway) max_in_flight = std::max(max_in_flight, client._gateway->payload_tasks_in_flight());
        if (received == total / 4) rss_at_quarter = rss_kib();
        if (received == total) co_await client.close();
    });

    long rss_start = rss_kib();
    auto t0 = Clock::now();
    net::run(client.start("bench-token"));
    auto elapsed = std::chrono::duration<double>(Clock::now() - t0).count();
    long rss_end = rss_kib();

    double lag_ms = std::chrono::duration<double, std::milli>(last_received - last_sent).count();
    std::printf("dispatches sent: %ld at %ld/s for %ld s\n", total, rate, seconds);
    std::printf("dispatches handled: %ld in %.2f s (%.0f/s)\n", received, elapsed, received / elapsed);
    std::printf("lag after last frame sent: %.1f ms\n", lag_ms);
    std::printf("max payload tasks in flight: %zu\n", max_in_flight);
    std::printf("RSS: start %ld KiB, at 25%% %ld KiB, end %ld KiB (growth after 25%%: %ld KiB)\n", rss_start,
                rss_at_quarter, rss_end, rss_end - rss_at_quarter);
    server.stop();
    return received == total ? 0 : 1;
}
