#pragma once
// Rate limiting and fault injection of the stand-in Discord service. Buckets count requests
// per bucket hash and major id in fixed windows and answer 429 like Discord when used up;
// injected faults (a 429, a banned-address HTML 429, a 5xx) hit the next matching requests.
// Loop thread only; owned by the Service.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "net/clock.hpp"
#include "sandbox/discord/options.hpp"
#include "sandbox/http_server.hpp"

namespace sandbox::discord {

struct Fault {
    std::string route;         // "GET /channels/{channel_id}/messages", or "*" for every API route
    int status = 429;
    double retry_after = 1.0;  // 429 only
    bool global = false;       // 429 only
    bool html = false;         // a 429 answered with an HTML page (a banned address)
    int times = 1;             // how many requests it hits
};

class Limits {
public:
    explicit Limits(Options options) : options_(options) {}

    void inject(Fault fault) { faults_.push_back(std::move(fault)); }
    [[nodiscard]] bool faults_pending() const noexcept { return !faults_.empty(); }

    // An injected fault for this request, if one is due.
    std::optional<Response> take_fault(const std::string& route_key);
    // Counts the request against its bucket: a 429 when the bucket is used up, otherwise the
    // X-RateLimit-* headers to put on the reply.
    std::optional<Response> admit(const std::string& bucket_hash, const std::string& major, net::Headers& headers);

private:
    struct Window {
        int used = 0;
        net::Clock::time_point start;
    };
    Options options_;
    std::vector<Fault> faults_;
    std::map<std::string, Window> windows_;
};

}  // namespace sandbox::discord
