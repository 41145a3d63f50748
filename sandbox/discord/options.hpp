#pragma once
// Settings of the stand-in Discord service: how strictly it rate-limits and how long signed
// attachment URLs live. Plain value.
namespace sandbox::discord {

struct Options {
    // Requests allowed per bucket (and per channel or server) in one window; 0 turns limiting off.
    int bucket_limit = 50;
    double bucket_window_seconds = 1.0;
    // Lifetime of a signed attachment URL, as Discord's CDN gives them.
    double attachment_ttl_seconds = 24 * 3600.0;
};

}  // namespace sandbox::discord
