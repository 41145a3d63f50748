// Walks a 100,000-message channel history from the stand-in Discord service over loopback and
// prints messages per second and memory: the walk must hold one page at a time, so resident
// memory stays flat however long the history is. Run by hand: build/discord_history_bench [count].
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "discord/client.hpp"
#include "sandbox/discord/service.hpp"

namespace {

using Json = nlohmann::ordered_json;

// The second field of statm is the resident size in pages; with 4096-byte pages each counts as 4
// KiB. An unreadable file gives 0.
long resident_kib() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// The high-water mark of the whole process since it started: it never falls, so memory used while
// seeding the service counts too. Linux reports ru_maxrss in KiB.
long peak_kib() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

}  // namespace

int main(int argc, char** argv) {
    const std::size_t count = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 100'000;
    auto seed = Json::parse(R"({
      "bots": [{"token": "bench-token", "user": {"id": "700", "username": "bench-bot"}}],
      "users": [{"id": "701", "username": "author", "global_name": "Author"}],
      "guilds": [{"id": "900", "name": "Bench", "channels": [{"id": "911", "type": 0, "name": "long"}]}]})");
    // The seed carries only a count, a first id, an author and a text, so the JSON stays small
    // however long the history is.
    seed["guilds"][0]["channels"][0]["generated_messages"] =
        Json{{"count", count}, {"first_id", "175928847299117063"}, {"author", "701"},
             {"content", "A message of ordinary length, about as long as a chat line tends to be:"}};
    sandbox::discord::Options options;
    options.bucket_limit = 0;  // measure the walk, not the pacing
    sandbox::discord::Service service(sandbox::discord::Store::from_seed(seed), options);
    service.start();
    discord::Client client(discord::Intents::default_intents(),
                           discord::Endpoints{service.api_url(), service.cdn_url(), service.media_url()});

    long before = 0, highest = 0;
    std::size_t seen = 0;
    std::uint64_t last = 0;
    bool ordered = true;
    auto start = std::chrono::steady_clock::now();
    // The coroutine reaches the variables above through the lambda's captures. The lambda is a
    // temporary that lives until the end of this full expression, so it must stay inside the
    // net::run call; kept apart, the coroutine would outlive its captures.
    net::run([&]() -> net::awaitable<void> {
        co_await client.login("bench-token");
        auto stream = client.history(911);
        // The baseline is taken after login and before the first message is pulled, so the growth
        // printed below leaves out what connecting cost.
        before = resident_kib();
        while (auto m = co_await stream.next()) {
            // Strictly greater, so a repeated id fails as well as a step back: 5, 7, 7 clears the
            // flag at the third message, and it stays cleared. Starting from 0 lets the first id
            // pass.
            ordered = ordered && m->id > last;
            last = m->id;
            // Sampled once per 1,000 messages, 100 times in a default run, to keep reads of /proc
            // from weighing on the timing.
            if (++seen % 1000 == 0) highest = std::max(highest, resident_kib());
        }
    }());
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    service.stop();

    std::printf("messages walked:        %zu (%s)\n", seen, ordered ? "oldest first, no repeats" : "OUT OF ORDER");
    std::printf("pages requested:        %zu\n", service.requests().size() - 1);
    std::printf("time:                   %.2f s\n", seconds);
    std::printf("messages per second:    %.0f\n", static_cast<double>(seen) / seconds);
    std::printf("resident at first page: %ld KiB\n", before);
    std::printf("resident, highest seen: %ld KiB (growth %ld KiB)\n", highest, highest - before);
    std::printf("peak resident (process, stand-in included): %ld KiB\n", peak_kib());
    // Only a complete, ordered walk gives status 0; time and memory are printed for the reader and
    // do not affect it.
    return seen == count && ordered ? 0 : 1;
}
