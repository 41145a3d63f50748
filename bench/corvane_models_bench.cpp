// Parses 100,000 gateway MESSAGE_CREATE payloads into Message records and reports the time per
// message and the peak resident memory. Run by hand: build-*/corvane_models_bench [count].
// The payloads are decoded from text once up front, as the gateway does before dispatching, so
// the figure is the model's own cost: reading members, converting ids, building users and
// reactions.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "corvane/models/message.hpp"

namespace {

using Json = nlohmann::ordered_json;

Json payload(std::uint64_t i) {
    const std::uint64_t id = (i + 1000000) << 22;
    Json d = {
        {"id", std::to_string(id)},
        {"channel_id", "1180000000000000001"},
        {"guild_id", "1180000000000000000"},
        {"author",
         {{"id", std::to_string(900000000000000000ULL + i % 500)},
          {"username", "user" + std::to_string(i % 500)},
          {"global_name", "User " + std::to_string(i % 500)},
          {"avatar", "a_0123456789abcdef0123456789abcdef"},
          {"bot", false},
          {"flags", 0}}},
        {"content", "A typical chat line with a few words in it, number " + std::to_string(i)},
        {"timestamp", "2024-05-01T10:00:00.123456+00:00"},
        {"edited_timestamp", nullptr},
        {"embeds", Json::array()},
        {"attachments", Json::array()},
        {"mentions", Json::array()},
        {"pinned", false},
        {"tts", false},
        {"type", 0},
    };
    if (i % 10 == 0) {
        d["mentions"].push_back({{"id", "900000000000000001"}, {"username", "mentioned"}});
        d["reactions"] = Json::array({{{"emoji", {{"name", "👍"}}}, {"count", 3}, {"me", false}}});
        d["attachments"].push_back({{"id", "1"}, {"filename", "a.png"}, {"size", 1234}});
    }
    return d;
}

long peak_rss_kib() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

}  // namespace

int main(int argc, char** argv) {
    const std::size_t count = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 100000;
    std::vector<Json> payloads;
    payloads.reserve(count);
    for (std::size_t i = 0; i < count; ++i) payloads.push_back(payload(i));
    const long rss_before = peak_rss_kib();

    std::vector<corvane::Message> messages;
    messages.reserve(count);
    const auto start = std::chrono::steady_clock::now();
    for (const auto& p : payloads) messages.push_back(corvane::Message::from_data(p));
    const auto elapsed = std::chrono::steady_clock::now() - start;

    const double us = std::chrono::duration<double, std::micro>(elapsed).count();
    std::printf("messages parsed:        %zu\n", messages.size());
    std::printf("total:                  %.1f ms\n", us / 1000.0);
    std::printf("per message:            %.3f us\n", us / static_cast<double>(count));
    std::printf("peak RSS, payloads:     %.1f MiB\n", rss_before / 1024.0);
    std::printf("peak RSS, all messages: %.1f MiB\n", peak_rss_kib() / 1024.0);
    // Keep the result observable so the loop cannot be optimised away.
    return messages.back().id == 0 ? 1 : 0;
}
