#include "sandbox/launch/sandbox_run.hpp"

#include <fmt/format.h>

#include <stdexcept>

#include "sandbox/launch/target_dump.hpp"

namespace sandbox::launch {

namespace {

// BOTH matches either service, so one switch can act on the two of them.
bool hits(Target t, Target service) { return t == Target::BOTH || t == service; }

// Takes the budgets that cover the whole service and skips those for a route or the global one.
// Each match overwrites the one before: given 5 and then 10, the bucket limit ends at 10.
discord::Options discord_options(const LaunchSettings& s) {
    discord::Options o;
    o.message_content = s.message_content;
    o.server.port = s.discord_port;
    for (const auto& b : s.budgets) {
        if (!hits(b.target, Target::DISCORD) || !b.route.empty() || b.global) continue;
        o.bucket_limit = b.budget;
        o.bucket_window_seconds = b.window_seconds;
    }
    return o;
}

corvane::Options corvane_options(const LaunchSettings& s) {
    corvane::Options o;
    o.server.port = s.corvane_port;
    for (const auto& b : s.budgets) {
        if (!hits(b.target, Target::CORVANE) || !b.route.empty()) continue;
        // The global budget has its own pair of fields, so it and the default budget can both be
        // in force. Within each pair the last switch wins.
        if (b.global) {
            o.global_rate_limit_budget = b.budget;
            o.global_rate_limit_window = net::Duration(b.window_seconds);
            continue;
        }
        o.rate_limit_budget = b.budget;
        o.rate_limit_window = net::Duration(b.window_seconds);
    }
    return o;
}

void arm(Faults& faults, const FaultSwitch& f) {
    using K = FaultSwitch::Kind;
    // Built afresh on each call, so a switch aimed at both services gives each its own target.
    // Exactly one branch below moves it away.
    FaultTarget target(-1, f.method, f.route, f.every);
    switch (f.kind) {
    case K::RATE_LIMIT:
        faults.rate_limit(std::move(target), f.retry_after, false);
        break;
    case K::GLOBAL_RATE_LIMIT:
        faults.rate_limit(std::move(target), f.retry_after, true);
        break;
    case K::SERVER_ERROR:
        faults.fail(std::move(target), f.status);
        break;
    case K::ANSWER_LOST:
        // With `drop` set, `status` plays no part.
        if (f.drop)
            faults.drop_after_serving(std::move(target));
        else
            faults.fail_after_serving(std::move(target), f.status);
        break;
    case K::LATENCY:
        faults.delay(std::move(target), net::Duration(f.seconds));
        break;
    }
}

net::awaitable<void> drop_gateway_connections(corvane::GatewayHub* hub, net::Duration every) {
    while (true) {
        // Sleeping first leaves the opening interval undisturbed: with 30 seconds the drops come
        // at about 30, 60 and 90. The loop has no exit of its own and ends by cancellation.
        co_await net::sleep(every);
        hub->drop_all();
    }
}

// The source server: the first one (by id) the seed's bot is a member of.
std::string discord_server_id(discord::Service& s) {
    for (const auto& [id, g] : s.store().guilds)
        if (g.bot_is_member) return std::to_string(id);
    throw std::runtime_error("The Discord seed has no server the bot is a member of");
}

}  // namespace

SandboxRun::SandboxRun(LaunchSettings settings, const std::string& seed_dir) : settings_(std::move(settings)) {
    const std::string discord_seed =
        settings_.discord_seed.empty() ? seed_dir + "/discord_sample.json" : settings_.discord_seed;
    const std::string corvane_seed =
        settings_.corvane_seed.empty() ? seed_dir + "/corvane_sample.json" : settings_.corvane_seed;
    // The parameter was moved from in the initialiser list, so the body reads the member
    // settings_.
    discord_ = discord::Service::from_seed_file(discord_seed, discord_options(settings_));
    // tool_setup dereferences tokens.begin() without a check and relies on this one.
    if (discord_->store().tokens.empty()) throw std::runtime_error("The Discord seed " + discord_seed + " has no bot");
    corvane_ = std::make_unique<corvane::Service>(corvane::Seed::load(corvane_seed), corvane_options(settings_));
    if (corvane_->guild_id().empty()) throw std::runtime_error("The Corvane seed " + corvane_seed + " has no community");
}

// The drop loop holds a raw pointer to the hub inside corvane_, so it is cancelled before the
// members are destroyed.
SandboxRun::~SandboxRun() { gateway_drops_.cancel(); }

void SandboxRun::arm_faults() {
    for (const auto& b : settings_.budgets) {
        // Budgets without a route were already applied through the options in the constructor. The
        // key joins method and route with a space, as in "GET /some/route".
        if (b.route.empty()) continue;
        corvane_->rate_limits().set_route_budget(b.method + " " + b.route, b.budget, net::Duration(b.window_seconds));
    }
    for (const auto& f : settings_.faults) {
        if (hits(f.target, Target::DISCORD)) arm(discord_->faults(), f);
        if (hits(f.target, Target::CORVANE)) arm(corvane_->faults(), f);
    }
    // Zero leaves the task unspawned; a loop sleeping zero seconds would drop connections without
    // pause.
    if (settings_.gateway_drop_every > 0) {
        gateway_drops_ = net::Task<void>::spawn(
            drop_gateway_connections(&corvane_->gateway(), net::Duration(settings_.gateway_drop_every)));
    }
}

ToolSetup SandboxRun::tool_setup() const {
    ToolSetup t;
    t.environment = {{"DISCORD_API_URL", discord_->api_url()},      {"DISCORD_CDN_URL", discord_->cdn_url()},
                     {"DISCORD_MEDIA_URL", discord_->media_url()},  {"CORVANE_API_URL", corvane_->api_url()},
                     {"CORVANE_CDN_URL", corvane_->cdn_url()},      {"CORVANE_STATIC_CDN_URL", corvane_->static_cdn_url()}};
    t.discord_bot_token = discord_->store().tokens.begin()->first;
    t.corvane_bot_token = corvane_->bot_token();
    // Throws when the bot belongs to no server. The constructor does not check this, so such a
    // seed fails in start(), after both services are up.
    t.discord_server_id = discord_server_id(*discord_);
    t.corvane_community_id = corvane_->guild_id();
    t.rate_limit_delay_seconds = settings_.delay_seconds;
    return t;
}

std::string SandboxRun::start() {
    // Port 0 is resolved when a service binds, so both start before tool_setup asks for their
    // URLs.
    discord_->start();
    corvane_->start();
    arm_faults();
    const ToolSetup setup = tool_setup();
    std::string out = "Stand-in Discord service: " + discord_->base_url() + "\n" +
                      "Stand-in Corvane service: " + corvane_->base_url() + "\n\n" +
                      "Environment (also written to " + settings_.env_file + "):\n" + env_file_text(setup) + "\n" +
                      "config.yaml values:\n" + config_yaml_text(setup);
    // Written once the services are up and the faults armed, so a script waiting for this file
    // finds them ready. It holds URLs and no tokens, hence the wider mode than config.yaml gets.
    write_file_atomically(settings_.env_file, env_file_text(setup), 0644);
    if (settings_.config_dir) out += "\nWrote " + write_config(*settings_.config_dir, setup) + "\n";
    out += "\nSandbox ready. Stop it with Ctrl-C or SIGTERM.\n";
    return out;
}

std::string SandboxRun::finish() {
    // A second call returns an empty string and neither stops nor dumps again.
    if (finished_) return {};
    finished_ = true;
    gateway_drops_.cancel();
    discord_->stop();
    corvane_->stop();
    // Read after both services have stopped, so the dump and its summary describe the final state.
    const auto dump = dump_target(*corvane_, corvane_->guild_id());
    std::string out = summarize(dump);
    if (settings_.dump_file) {
        write_file_atomically(*settings_.dump_file, dump.dump(2) + "\n", 0644);
        out += "Wrote " + *settings_.dump_file + "\n";
    }
    return out;
}

}  // namespace sandbox::launch
