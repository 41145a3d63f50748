#pragma once
// The stand-in Corvane service: REST API under "/v1" and the WebSocket gateway on
// "/gateway", on one loopback HttpServer, with an in-memory community built from a Seed,
// per-bucket rate limits, fault injection, a request log and state accessors for tests.
// Loop thread only (net::io()). The Service owns its server, state, faults and gateway;
// references it hands out live as long as it does.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "sandbox/corvane/gateway.hpp"
#include "sandbox/corvane/options.hpp"
#include "sandbox/corvane/rate_limits.hpp"
#include "sandbox/corvane/request_log.hpp"
#include "sandbox/corvane/seed.hpp"
#include "sandbox/corvane/store.hpp"
#include "sandbox/faults.hpp"

namespace sandbox::corvane {

class Service {
public:
    explicit Service(Seed seed, Options options = {});
    ~Service();
    Service(const Service&) = delete;
    Service& operator=(const Service&) = delete;

    // Binds the loopback port and starts serving on the loop; throws when it cannot bind.
    void start();
    void stop();

    [[nodiscard]] std::uint16_t port() const;
    [[nodiscard]] std::string base_url() const;     // "http://127.0.0.1:PORT"
    [[nodiscard]] std::string api_url() const;      // "http://127.0.0.1:PORT/v1"
    [[nodiscard]] std::string gateway_url() const;  // "ws://127.0.0.1:PORT/gateway"
    // Image hosts: stored images by hash below cdn_url(), a placeholder below static_cdn_url().
    [[nodiscard]] std::string cdn_url() const { return base_url() + "/cdn"; }
    [[nodiscard]] std::string static_cdn_url() const { return base_url() + "/static"; }

    [[nodiscard]] const std::string& bot_token() const;
    [[nodiscard]] std::string bot_user_id() const;
    // The first community of the seed (the usual target).
    [[nodiscard]] std::string guild_id() const;

    // State, as the API would return it (copies).
    [[nodiscard]] std::optional<Json> guild(const std::string& guild_id) const;
    [[nodiscard]] Json channels(const std::string& guild_id) const;
    [[nodiscard]] std::optional<Json> channel(const std::string& channel_id) const;
    // The first channel of that name in the community, if any.
    [[nodiscard]] std::optional<Json> channel_named(const std::string& guild_id, const std::string& name) const;
    [[nodiscard]] Json roles(const std::string& guild_id) const;
    [[nodiscard]] Json emojis(const std::string& guild_id) const;
    [[nodiscard]] Json stickers(const std::string& guild_id) const;
    [[nodiscard]] Json members(const std::string& guild_id) const;
    [[nodiscard]] Json messages(const std::string& channel_id) const;  // oldest first
    [[nodiscard]] Json webhooks(const std::string& channel_id) const;  // with tokens
    [[nodiscard]] std::optional<std::string> attachment_bytes(const std::string& attachment_id) const;
    [[nodiscard]] std::optional<StoredImage> image(const std::string& hash) const;
    // Direct access for set-ups the accessors do not cover.
    [[nodiscard]] Store& store();

    [[nodiscard]] Faults& faults();
    [[nodiscard]] RequestLog& requests();
    [[nodiscard]] RateLimits& rate_limits();
    [[nodiscard]] GatewayHub& gateway();

    struct Impl;  // defined in service.cpp

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace sandbox::corvane
