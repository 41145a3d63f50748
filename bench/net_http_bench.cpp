// Sequential small GETs from HttpPool to the in-process loopback server over one kept-alive
// connection: the per-request cost of the client and server layers, without network latency.
#include <benchmark/benchmark.h>

#include "net/http.hpp"
#include "sandbox/http_server.hpp"

namespace {

void BM_SequentialSmallGets(benchmark::State& state) {
    sandbox::HttpServer server([](sandbox::Request) -> net::awaitable<sandbox::Response> {
        co_return sandbox::json_response(200, R"({"id":"1","name":"general"})");
    });
    server.start();
    net::HttpPool pool({{"User-Agent", "bench"}, {"Authorization", "Bot x"}});
    net::HttpRequest request{"GET", server.base_url() + "/v1/channels/1", {}, {}};
    // `state` and `request` outlive the run: net::run returns only when the loop is done.
    net::run([&]() -> net::awaitable<void> {
        for (auto _ : state) {
            auto res = co_await pool.send(request);
            benchmark::DoNotOptimize(res.body.data());
        }
    }());
    state.SetItemsProcessed(state.iterations());
    state.counters["connections"] = static_cast<double>(server.connections_accepted());
}
// Real time: client and server share the loop thread, and waiting on the socket is part of the cost.
BENCHMARK(BM_SequentialSmallGets)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
