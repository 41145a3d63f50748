#pragma once
// Rate limiting of the stand-in Discord service. Buckets count requests per bucket hash and
// major id in fixed windows and answer 429 like Discord when used up. (Injected faults are
// sandbox/faults, shared with the Corvane stand-in.) Loop thread only; owned by the Service.
#include <map>
#include <optional>
#include <string>

#include "net/clock.hpp"
#include "sandbox/discord/options.hpp"
#include "sandbox/http_server.hpp"

namespace sandbox::discord {

class Limits {
public:
    explicit Limits(Options options) : options_(options) {}

    // Counts the request against its bucket: a 429 when the bucket is used up, otherwise the
    // X-RateLimit-* headers to put on the reply.
    std::optional<Response> admit(const std::string& bucket_hash, const std::string& major, net::Headers& headers);

private:
    struct Window {
        int used = 0;
        net::Clock::time_point start;
    };
    Options options_;
    std::map<std::string, Window> windows_;
};

}  // namespace sandbox::discord
