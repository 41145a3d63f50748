// Timed program for the Corvane REST client against a loopback server in the same process.
//  (a) sequential small requests over one kept-alive connection: requests per second and CPU
//      time per request (client and the in-process server together: both run on this thread);
//  (b) a server that allows 5 requests per second and says so in its rate-limit headers:
//      100 requests on one bucket, the achieved rate and the number of 429 replies.
// Usage: corvane_http_bench [requests for (a), default 20000] [clock speed for (b), default 10]
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "corvane/http.hpp"
#include "net/async.hpp"
#include "net/clock.hpp"
#include "sandbox/http_server.hpp"

namespace {

using net::awaitable;

double cpu_seconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

awaitable<sandbox::Response> ok(sandbox::Request) {
    co_return sandbox::json_response(200, R"({"id":"1","name":"general","type":0})");
}

awaitable<void> sequential(corvane::HTTPClient* http, int n) {
    for (int i = 0; i < n; ++i) co_await http->get_channel(1);
}

// Fixed one-second windows of 5 calls each, on the same virtual clock as the client.
struct Budget {
    static constexpr int LIMIT = 5;
    net::Clock::time_point window_start{};
    bool started = false;
    int used = 0;
    int served = 0;
    int refused = 0;
};

awaitable<sandbox::Response> budgeted(std::shared_ptr<Budget> b, sandbox::Request) {
    auto now = net::Clock::now();
    if (!b->started || net::seconds_between(b->window_start, now) >= 1.0) {
        b->started = true;
        b->window_start = now;
        b->used = 0;
    }
    double reset_after = 1.0 - net::seconds_between(b->window_start, now);
    if (b->used >= Budget::LIMIT) {
        ++b->refused;
        co_return sandbox::json_response(429, R"({"retry_after":)" + std::to_string(reset_after) + "}");
    }
    ++b->used;
    ++b->served;
    auto r = sandbox::json_response(200, "{}");
    r.headers.set("X-RateLimit-Limit", std::to_string(Budget::LIMIT));
    r.headers.set("X-RateLimit-Remaining", std::to_string(Budget::LIMIT - b->used));
    r.headers.set("X-RateLimit-Reset-After", std::to_string(reset_after));
    co_return r;
}

// The server is stopped on the loop: a cancellation issued from outside it is queued and can
// outlive the task it was meant for.
awaitable<void> stop_on_loop(sandbox::HttpServer* server) {
    server->stop();
    co_await net::sleep(net::Duration(0));
}

}  // namespace

int main(int argc, char** argv) {
    const int n = argc > 1 ? std::atoi(argv[1]) : 20000;
    const double speed = argc > 2 ? std::atof(argv[2]) : 10.0;

    {
        sandbox::HttpServer server(ok);
        server.start();
        corvane::HTTPClient http("bench-token-0123456789", true, server.base_url() + "/v1");
        net::run(sequential(&http, 200));  // warm-up: connection, allocations
        const double cpu0 = cpu_seconds();
        const auto t0 = std::chrono::steady_clock::now();
        net::run(sequential(&http, n));
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        const double cpu = cpu_seconds() - cpu0;
        std::printf("(a) %d sequential GETs: %.0f requests/s, %.1f us CPU per request (client+server), "
                    "%zu connection(s)\n",
                    n, n / wall, cpu / n * 1e6, server.connections_accepted());
        net::run(stop_on_loop(&server));
    }

    {
        net::ScopedClockSpeed fast(speed);
        auto budget = std::make_shared<Budget>();
        sandbox::HttpServer server([budget](sandbox::Request r) { return budgeted(budget, std::move(r)); });
        server.start();
        corvane::HTTPClient http("bench-token-0123456789", true, server.base_url() + "/v1");
        const auto t0 = net::Clock::now();
        net::run(sequential(&http, 100));
        const double span = net::seconds_between(t0, net::Clock::now());
        std::printf("(b) 100 requests on one bucket, budget 5/s: %.2f s (virtual, clock x%.0f), "
                    "%.2f requests/s achieved vs 5.00 allowed, %d 429 replies\n",
                    span, speed, budget->served / span, budget->refused);
        net::run(stop_on_loop(&server));
    }
    return 0;
}
