#pragma once
// One gateway frame in either direction, with its JSON encoding and a log-safe text form.
// A plain value; any thread. The text form never shows "d", so neither the token of an
// identify nor event contents reach a log line through it.
#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

namespace corvane {

using Json = nlohmann::ordered_json;

struct GatewayPayload {
    int op = 0;
    Json d;                          // may be null
    std::optional<std::int64_t> s;   // dispatch frames only
    std::optional<std::string> t;    // dispatch frames only

    // {"op":..,"d":..} plus "s" and "t" only when present, in that member order.
    [[nodiscard]] std::string encode() const;
    // Parses a received frame; throws std::invalid_argument when the text is not JSON, not an
    // object or lacks "op". A missing or null "s"/"t" reads as absent.
    [[nodiscard]] static GatewayPayload decode(std::string_view text);

    // "<GatewayPayload op=HELLO t=None s=None>"
    [[nodiscard]] std::string to_string() const;

    bool operator==(const GatewayPayload&) const = default;
};

std::ostream& operator<<(std::ostream& os, const GatewayPayload& p);

}  // namespace corvane
