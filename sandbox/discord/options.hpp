#pragma once
// Settings of the stand-in Discord service: where it listens, how strictly it rate-limits,
// how long signed attachment URLs live and whether the bot may read message content.
// Plain value.
#include "sandbox/http_server.hpp"

namespace sandbox::discord {

struct Options {
    // Requests allowed per bucket (and per channel or server) in one window; 0 turns limiting off.
    int bucket_limit = 50;
    double bucket_window_seconds = 1.0;
    // Lifetime of a signed attachment URL, as Discord's CDN gives them.
    double attachment_ttl_seconds = 24 * 3600.0;
    // False: messages come with empty content and no attachments (forwarded snapshots too),
    // as Discord serves them to a bot without the message-content intent.
    bool message_content = true;
    ServerOptions server;
};

}  // namespace sandbox::discord
