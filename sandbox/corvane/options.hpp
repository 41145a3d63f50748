#pragma once
// Settings of the stand-in service, each with its default. Plain value; copied into the
// Service at construction.
#include <cstddef>
#include <string>

#include "net/clock.hpp"
#include "sandbox/http_server.hpp"

namespace sandbox::corvane {

struct Options {
    // Path prefix of the REST API; the client's base URL ends with it.
    std::string api_prefix = "/v1";
    // Sent in HELLO (in milliseconds on the wire).
    net::Duration heartbeat_interval{41.25};
    // Requests per bucket per window before a 429; generous so that ordinary tests never hit it.
    int rate_limit_budget = 50;
    net::Duration rate_limit_window{1.0};
    // Requests of the bot together per window, as the service's per-bot limit; 0: none.
    int global_rate_limit_budget = 0;
    net::Duration global_rate_limit_window{1.0};
    // Longest message content accepted, in characters (code points).
    std::size_t max_content_length = 2000;
    // Largest file of an upload, in bytes; one over it gets 413, as the service answers.
    std::size_t max_file_size = 25u << 20;
    std::size_t max_emojis = 50;
    std::size_t max_stickers = 15;
    // Announce each community with GUILD_CREATE right after READY.
    bool send_guild_create = true;
    // Dispatches kept per session for RESUME.
    std::size_t replay_buffer = 1000;
    ServerOptions server;
};

}  // namespace sandbox::corvane
