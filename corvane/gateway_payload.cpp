/*
 * Converts a gateway frame between JSON text and GatewayPayload, and renders a short form for
 * logs. decode checks depth, syntax, shape and "op" before it fills a payload.
 */
#include "corvane/gateway_payload.hpp"

#include <stdexcept>

#include "corvane/gateway_enums.hpp"
#include "net/json_bounds.hpp"

namespace corvane {

std::string GatewayPayload::encode() const {
    Json j = Json::object();
    j["op"] = op;
    // "d" is written even when null: a heartbeat before any sequence encodes as {"op":1,"d":null}.
    j["d"] = d;
    if (s) j["s"] = *s;
    if (t) j["t"] = *t;
    return j.dump();
}

GatewayPayload GatewayPayload::decode(std::string_view text) {
    // Depth is judged on the raw text, before the parser builds a tree from it.
    if (net::nested_deeper_than(text)) throw std::invalid_argument(net::too_deep_text("Gateway frame"));
    Json j = Json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (j.is_discarded()) throw std::invalid_argument("Gateway frame is not valid JSON");
    if (!j.is_object()) throw std::invalid_argument("Gateway frame is not a JSON object");
    auto op = j.find("op");
    if (op == j.end() || !op->is_number_integer()) throw std::invalid_argument("Gateway frame has no integer \"op\"");

    GatewayPayload p;
    p.op = op->get<int>();
    if (auto d = j.find("d"); d != j.end()) p.d = std::move(*d);
    // A wrong type reads as absent instead of failing the frame: "s":"12" leaves s empty.
    if (auto s = j.find("s"); s != j.end() && s->is_number_integer()) p.s = s->get<std::int64_t>();
    if (auto t = j.find("t"); t != j.end() && t->is_string()) p.t = t->get<std::string>();
    return p;
}

std::string GatewayPayload::to_string() const {
    std::string out = "<GatewayPayload op=";
    auto name = opcode_name(op);
    out += name.empty() ? std::to_string(op) : std::string(name);
    out += " t=";
    out += t ? "'" + *t + "'" : "None";
    out += " s=";
    out += s ? std::to_string(*s) : "None";
    out += ">";
    return out;
}

std::ostream& operator<<(std::ostream& os, const GatewayPayload& p) { return os << p.to_string(); }

}  // namespace corvane
