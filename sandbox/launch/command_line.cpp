/*
 * Turns the argument list into a LaunchSettings by looking each switch up in one table, which also
 * supplies the help text, so a new switch needs only a new row. The parse loop merely separates
 * flag and value; the row's function checks the value with the small parsers above the table and
 * stores it. Refused input ends as std::invalid_argument with the flag in front of the reason.
 * Repeating a switch overwrites a single setting but adds another entry to the budgets or faults.
 */
#include "sandbox/launch/command_line.hpp"

#include <charconv>
#include <cmath>
#include <functional>
#include <map>
#include <stdexcept>

namespace sandbox::launch {

namespace {

// Marked noreturn because target_of() ends in a call to it and has no value to return there.
[[noreturn]] void bad(const std::string& flag, const std::string& why) {
    throw std::invalid_argument(flag + ": " + why);
}

double number(const std::string& flag, const std::string& text) {
    double v = 0;
    // from_chars ignores the locale and stops at the first character that does not fit, so
    // comparing end with the end of the text refuses "5s". It also accepts "inf" and "nan", which
    // is why isfinite() is needed.
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || end != text.data() + text.size() || text.empty() || !std::isfinite(v) || v < 0)
        bad(flag, "\"" + text + "\" is not a number of zero or more");
    return v;
}

// Both bounds are allowed: from 500 to 599, "599" passes and "600" does not. "1.5" is refused
// because parsing stops at the dot, and a number too large for int because ec is set.
int whole(const std::string& flag, const std::string& text, int low, int high) {
    int v = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || end != text.data() + text.size() || text.empty() || v < low || v > high)
        bad(flag, "\"" + text + "\" is not a whole number from " + std::to_string(low) + " to " + std::to_string(high));
    return v;
}

Target target_of(const std::string& flag, const std::string& text) {
    if (text == "discord") return Target::DISCORD;
    if (text == "corvane") return Target::CORVANE;
    if (text == "both") return Target::BOTH;
    bad(flag, "the service is discord, corvane or both, not \"" + text + "\"");
}

// "SERVICE:A[:B][@METHOD /route]" -> service, the colon fields, method and route.
struct Spec {
    Target target = Target::BOTH;
    std::vector<std::string> fields;
    std::string method, route;
};

// Splits a value such as "discord:0.25:3@POST /channels/{channel_id}/messages" into target
// DISCORD, fields "0.25" and "3", method "POST" and the route from the slash on. The fields stay
// text, since their meaning differs from switch to switch. min_fields and max_fields do not count
// the service.
Spec spec_of(const std::string& flag, const std::string& text, std::size_t min_fields, std::size_t max_fields,
             bool route_allowed) {
    Spec s;
    std::string head = text;
    // The route is cut off before the colons are split, so a colon inside a route stays part of
    // it.
    if (auto at = text.find('@'); at != std::string::npos) {
        if (!route_allowed) bad(flag, "takes no route");
        head = text.substr(0, at);
        const std::string r = text.substr(at + 1);
        const auto space = r.find(' ');
        // The size test must come before r[space + 1] is read: for "GET " the blank is at 3 and
        // the size is 4, so the value is refused there.
        if (space == std::string::npos || space == 0 || r.size() <= space + 1 || r[space + 1] != '/')
            bad(flag, "a route is written \"METHOD /path/{placeholder}\", not \"" + r + "\"");
        s.method = r.substr(0, space);
        s.route = r.substr(space + 1);
    }
    std::vector<std::string> parts;
    std::size_t start = 0;
    // Runs at least once, so parts.front() exists even for an empty text. "corvane:" yields one
    // empty field, which passes the count below and is refused later, when it is parsed as a
    // number or budget.
    while (true) {
        auto colon = head.find(':', start);
        parts.push_back(head.substr(start, colon == std::string::npos ? std::string::npos : colon - start));
        if (colon == std::string::npos) break;
        start = colon + 1;
    }
    s.target = target_of(flag, parts.front());
    s.fields.assign(parts.begin() + 1, parts.end());
    if (s.fields.size() < min_fields || s.fields.size() > max_fields) bad(flag, "unexpected value \"" + text + "\"");
    return s;
}

// A share of requests in (0, 1] turned into "one in every N".
int every_of(const std::string& flag, const std::string& text) {
    const double rate = number(flag, text);
    if (rate <= 0 || rate > 1) bad(flag, "the rate is a share of requests above 0 and at most 1");
    // 0.25 gives 4 and 0.3 gives 3 (from 3.33). 0.7 gives 1 (from 1.43), which means every
    // request.
    return static_cast<int>(std::lround(1.0 / rate));
}

// "30/60" gives 30 requests and a window of 60.0 seconds. The window may be a fraction but not
// zero; the request count is a whole number and may be zero.
std::pair<int, double> budget_of(const std::string& flag, const std::string& text) {
    const auto slash = text.find('/');
    if (slash == std::string::npos) bad(flag, "a budget is written REQUESTS/SECONDS, not \"" + text + "\"");
    const double window = number(flag, text.substr(slash + 1));
    if (window <= 0) bad(flag, "the window must be longer than zero");
    return {whole(flag, text.substr(0, slash), 0, 1'000'000), window};
}

// Fills in what all fault switches share. Anything else keeps the default of FaultSwitch, so a row
// sets an optional field only when the value contains it.
FaultSwitch fault(FaultSwitch::Kind kind, Target target, int every) {
    FaultSwitch f;
    f.kind = kind;
    f.target = target;
    f.every = every;
    return f;
}

using Handler = std::function<void(LaunchSettings&, const std::string& flag, const std::string& value)>;

// One row of the table. value does two jobs: it is the placeholder shown in the help, and being
// non-null it tells the parser to demand a value. apply is given the flag only to name it in
// errors.
struct Switch {
    const char* name;
    const char* value;  // nullptr: a flag without a value
    const char* help;
    Handler apply;
};

const std::vector<Switch>& switches() {
    using K = FaultSwitch::Kind;
    // Built on the first call and constant from then on, so the pointer to a row that the parser
    // holds stays valid.
    static const std::vector<Switch> table = {
        {"--help", nullptr, "show this text and exit", [](LaunchSettings& s, auto&, auto&) { s.help = true; }},
        {"--discord-seed", "FILE", "seed of the Discord stand-in (default: the shipped sample server)",
         [](LaunchSettings& s, auto&, const std::string& v) { s.discord_seed = v; }},
        {"--corvane-seed", "FILE", "seed of the Corvane stand-in (default: the shipped sample community)",
         [](LaunchSettings& s, auto&, const std::string& v) { s.corvane_seed = v; }},
        {"--discord-port", "PORT", "loopback port of the Discord stand-in (default: chosen by the OS)",
         [](LaunchSettings& s, const std::string& f, const std::string& v) {
             // The bounds make the cast lossless; 0 leaves the choice of port to the system.
             s.discord_port = static_cast<std::uint16_t>(whole(f, v, 0, 65535));
         }},
        {"--corvane-port", "PORT", "loopback port of the Corvane stand-in (default: chosen by the OS)",
         [](LaunchSettings& s, const std::string& f, const std::string& v) {
             s.corvane_port = static_cast<std::uint16_t>(whole(f, v, 0, 65535));
         }},
        {"--env-file", "FILE", "where to write the environment variables as a shell file (default: sandbox.env)",
         [](LaunchSettings& s, auto&, const std::string& v) { s.env_file = v; }},
        {"--write-config", "DIR", "also write DIR/config.yaml (mode 0600) pointing the tool here",
         [](LaunchSettings& s, auto&, const std::string& v) { s.config_dir = v; }},
        {"--delay", "SECONDS", "rate_limit_delay_seconds of that config.yaml (default: 0)",
         [](LaunchSettings& s, const std::string& f, const std::string& v) { s.delay_seconds = whole(f, v, 0, 3600); }},
        {"--dump", "FILE", "on exit, write the target community as JSON to FILE",
         [](LaunchSettings& s, auto&, const std::string& v) { s.dump_file = v; }},
        {"--no-message-content", nullptr, "serve messages without content or attachments (no message-content intent)",
         [](LaunchSettings& s, auto&, auto&) { s.message_content = false; }},
        {"--rate-limit", "SERVICE:REQUESTS/SECONDS",
         "request budget per bucket and window (discord: 0 requests turns limiting off)",
         [](LaunchSettings& s, const std::string& f, const std::string& v) {
             auto spec = spec_of(f, v, 1, 1, false);
             // fields[0] is there because spec_of() has already refused a value with fewer than
             // one field. "both:50/10" arrives here as BOTH with "50/10", stored as 50 requests in
             // 10 seconds.
             auto [budget, window] = budget_of(f, spec.fields[0]);
             s.budgets.push_back({spec.target, budget, window, {}, {}});
         }},
        {"--route-rate-limit", "corvane:REQUESTS/SECONDS@METHOD /route", "budget of one Corvane route",
         [](LaunchSettings& s, const std::string& f, const std::string& v) {
             auto spec = spec_of(f, v, 1, 1, true);
             // spec_of() allows a route but does not demand one, so a missing route has to be
             // caught here.
             if (spec.target != Target::CORVANE || spec.route.empty()) bad(f, "needs corvane and a route");
             auto [budget, window] = budget_of(f, spec.fields[0]);
             s.budgets.push_back({spec.target, budget, window, spec.method, spec.route});
         }},
        {"--global-rate-limit", "corvane:REQUESTS/SECONDS",
         "budget of all the Corvane bot's requests together, announced with X-RateLimit-Global (default: none)",
         [](LaunchSettings& s, const std::string& f, const std::string& v) {
             auto spec = spec_of(f, v, 1, 1, false);
             if (spec.target != Target::CORVANE) bad(f, "needs corvane");
             auto [budget, window] = budget_of(f, spec.fields[0]);
             // The trailing true is what sets this entry apart from one made by --rate-limit,
             // which also leaves method and route empty.
             s.budgets.push_back({spec.target, budget, window, {}, {}, true});
         }},
        {"--429-rate", "SERVICE:RATE[:RETRY_AFTER][@METHOD /route]",
         "answer that share of requests (of one route) with a 429 (default retry after: 1 s)",
         [](LaunchSettings& s, const std::string& f, const std::string& v) {
             auto spec = spec_of(f, v, 1, 2, true);
             auto fs = fault(K::RATE_LIMIT, spec.target, every_of(f, spec.fields[0]));
             // "corvane:0.1:2.5" ends up as every = 10 with a retry_after of 2.5; without the last
             // field the default stays.
             if (spec.fields.size() > 1) fs.retry_after = number(f, spec.fields[1]);
             fs.method = spec.method;
             fs.route = spec.route;
             s.faults.push_back(fs);
         }},
        {"--global-429-rate", "SERVICE:RATE[:RETRY_AFTER]", "answer that share of all requests with a global 429",
         [](LaunchSettings& s, const std::string& f, const std::string& v) {
             // Routes are refused here, since a global 429 is meant for requests of any route.
             auto spec = spec_of(f, v, 1, 2, false);
             auto fs = fault(K::GLOBAL_RATE_LIMIT, spec.target, every_of(f, spec.fields[0]));
             if (spec.fields.size() > 1) fs.retry_after = number(f, spec.fields[1]);
             s.faults.push_back(fs);
         }},
        {"--5xx-rate", "SERVICE:RATE[:STATUS][@METHOD /route]",
         "answer that share of requests (of one route) with a server error (default status: 500)",
         [](LaunchSettings& s, const std::string& f, const std::string& v) {
             auto spec = spec_of(f, v, 1, 2, true);
             auto fs = fault(K::SERVER_ERROR, spec.target, every_of(f, spec.fields[0]));
             if (spec.fields.size() > 1) fs.status = whole(f, spec.fields[1], 500, 599);
             fs.method = spec.method;
             fs.route = spec.route;
             s.faults.push_back(fs);
         }},
        {"--lost-answer-rate", "corvane:RATE[:STATUS|:drop][@METHOD /route]",
         "serve that share of requests (of one route), then answer with a server error (default 500) or "
         "drop the connection: what they made stays, its answer is lost",
         [](LaunchSettings& s, const std::string& f, const std::string& v) {
             auto spec = spec_of(f, v, 1, 2, true);
             // This refuses "both" as well as "discord".
             if (spec.target != Target::CORVANE) bad(f, "needs corvane");
             auto fs = fault(K::ANSWER_LOST, spec.target, every_of(f, spec.fields[0]));
             if (spec.fields.size() > 1) {
                 // The word is tested first because whole() would refuse it. "corvane:0.5:drop"
                 // gives every = 2 with drop set, and "corvane:0.5:503" gives every = 2 with
                 // status 503.
                 if (spec.fields[1] == "drop")
                     fs.drop = true;
                 else
                     fs.status = whole(f, spec.fields[1], 500, 599);
             }
             fs.method = spec.method;
             fs.route = spec.route;
             s.faults.push_back(fs);
         }},
        {"--latency", "SERVICE:SECONDS", "add that much time before every reply (a slow service)",
         [](LaunchSettings& s, const std::string& f, const std::string& v) {
             auto spec = spec_of(f, v, 1, 1, false);
             // An every of 1 slows each reply rather than a share of them.
             auto fs = fault(K::LATENCY, spec.target, 1);
             fs.seconds = number(f, spec.fields[0]);
             s.faults.push_back(fs);
         }},
        {"--gateway-drop-every", "SECONDS", "drop every Corvane gateway connection this often (no close frame)",
         [](LaunchSettings& s, const std::string& f, const std::string& v) {
             s.gateway_drop_every = number(f, v);
             // number() lets zero through, but an interval of zero makes no sense, so it is
             // refused separately.
             if (s.gateway_drop_every <= 0) bad(f, "must be longer than zero");
         }},
    };
    return table;
}

}  // namespace

// Accepts both "--flag value" and "--flag=value". Settings are applied from left to right, and the
// first error ends the parse.
LaunchSettings parse_command_line(const std::vector<std::string>& args) {
    LaunchSettings settings;
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string flag = args[i];
        std::optional<std::string> value;
        // Splits at the first "=", so "--dump=a=b" gives the value "a=b". "--dump=" gives an empty
        // value, which still counts as given.
        if (auto eq = flag.find('='); flag.starts_with("--") && eq != std::string::npos) {
            value = flag.substr(eq + 1);
            flag.resize(eq);
        }
        const Switch* sw = nullptr;
        for (const auto& s : switches())
            if (flag == s.name) sw = &s;
        if (!sw) bad(flag, "unknown switch (see --help)");
        if (!sw->value && value) bad(flag, "takes no value");
        if (sw->value && !value) {
            if (i + 1 >= args.size()) bad(flag, std::string("needs a value: ") + sw->value);
            // The next argument is taken as it stands, even if it begins with "--", and advancing
            // i keeps the loop from reading it again as a switch.
            value = args[++i];
        }
        // Switches without a value get an empty string, which their functions ignore.
        sw->apply(settings, flag, value.value_or(""));
    }
    // --help only sets a flag, so an unknown switch after it still throws.
    return settings;
}

std::string help_text() {
    std::string out =
        "Usage: corvane-gravlin-sandbox [SWITCH ...]\n"
        "Starts stand-in Discord and Corvane services on 127.0.0.1, prints the environment and the\n"
        "config.yaml values that point corvane-gravlin at them, and runs until Ctrl-C or SIGTERM.\n\n";
    // Lists the switches in table order; the placeholder is left out for those without a value.
    for (const auto& s : switches()) {
        std::string left = std::string("  ") + s.name + (s.value ? std::string(" ") + s.value : std::string());
        out += left + "\n      " + s.help + "\n";
    }
    out +=
        "\nSERVICE is discord, corvane or both. RATE is a share of requests above 0 and at most 1,\n"
        "served as one request in every round(1/RATE), so a run can be repeated exactly. A route is a\n"
        "method and a path template below the API prefix, e.g. \"POST /channels/{channel_id}/messages\".\n";
    return out;
}

}  // namespace sandbox::launch
