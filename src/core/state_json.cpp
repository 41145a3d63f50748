/*
 * Writes and reads the JSON text of the state maps. Rendering goes from render_file through
 * render_body and append_member to append_json_string, which does all the escaping of keys and
 * values. Reading runs the parser with a Filler, whose handlers track the nesting depth and put
 * each text straight into the map of the current member. The handlers report bad input by throwing
 * and otherwise return true, so parse_file has no result to check. Map order must match
 * MEMBER_NAMES, as both directions pair them by index.
 */
#include "src/core/state_json.hpp"

#include <nlohmann/json.hpp>

#include <stdexcept>

#include "src/utf8.hpp"

namespace gravlin::state_json {
namespace {

constexpr char HEX[] = "0123456789abcdef";

void append_u16(std::string& out, unsigned v) {
    char buf[6] = {'\\', 'u', HEX[(v >> 12) & 0xF], HEX[(v >> 8) & 0xF], HEX[(v >> 4) & 0xF], HEX[v & 0xF]};
    out.append(buf, 6);
}

bool plain_ascii(unsigned char c) { return c >= 0x20 && c < 0x7F && c != '"' && c != '\\'; }

// Builds the maps from parser events: depth 1 is the top-level object, depth 2 a map.
class Filler : public nlohmann::json_sax<nlohmann::ordered_json> {
public:
    explicit Filler(const std::array<OrderedStringMap*, MEMBER_COUNT>& maps) : maps_(maps) {}

    bool null() override { return scalar(""); }
    bool boolean(bool v) override { return scalar(v ? "true" : "false"); }
    bool number_integer(number_integer_t v) override { return scalar(std::to_string(v)); }
    bool number_unsigned(number_unsigned_t v) override { return scalar(std::to_string(v)); }
    // Keeps the number as it was spelled: 1.50 stays "1.50" instead of being reformatted.
    bool number_float(number_float_t, const string_t& raw) override { return scalar(raw); }
    bool string(string_t& v) override { return scalar(std::move(v)); }
    bool binary(binary_t&) override { return scalar(""); }

    // At depth 2 a declared member becomes current_, while an undeclared one sets skip_depth_ and
    // everything inside it is ignored. An object at depth 3 outside a skipped member would be a
    // map's value, which has to be a scalar.
    bool start_object(std::size_t) override {
        ++depth_;
        if (depth_ == 2 && skip_depth_ == 0) {
            current_ = member_map();
            if (current_) current_->clear();  // a repeated member replaces the earlier one
            else skip_depth_ = depth_;
        } else if (depth_ >= 3 && skip_depth_ == 0) {
            bad_value();
        }
        return true;
    }
    bool end_object() override {
        // Compared before depth_ drops, so just the bracket that closes the skipped member ends
        // the skip. For an undeclared member at depth 2, an inner object closing at depth 3 leaves
        // skip_depth_ at 2.
        if (skip_depth_ == depth_) skip_depth_ = 0;
        if (depth_ == 2) current_ = nullptr;
        --depth_;
        return true;
    }
    bool start_array(std::size_t) override {
        ++depth_;
        if (depth_ == 1) throw std::runtime_error("the top level is not a JSON object");
        if (skip_depth_ == 0) {
            // An undeclared member may be an array and is skipped; a declared member, or a value
            // inside its map, may not.
            if (depth_ == 2 && !member_map()) skip_depth_ = depth_;
            else bad_value();
        }
        return true;
    }
    bool end_array() override {
        if (skip_depth_ == depth_) skip_depth_ = 0;
        --depth_;
        return true;
    }
    // Deeper keys occur only inside skipped members and are not kept, so member_ still names the
    // top-level member for bad_value.
    bool key(string_t& k) override {
        if (depth_ == 1) member_ = k;
        else if (depth_ == 2) key_ = std::move(k);
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) override {
        throw std::runtime_error(ex.what());
    }

private:
    OrderedStringMap* member_map() const {
        for (std::size_t i = 0; i < MEMBER_NAMES.size(); ++i)
            if (MEMBER_NAMES[i] == member_) return maps_[i];
        return nullptr;
    }
    [[noreturn]] void bad_value() const {
        throw std::runtime_error("member \"" + member_ + "\" must be an object of text values");
    }
    // Takes scalars of all kinds as text. At depth 1 a declared member must not be a scalar; at
    // depth 2 the value is stored under the key seen just before it.
    bool scalar(std::string v) {
        if (depth_ == 0) throw std::runtime_error("the top level is not a JSON object");
        if (skip_depth_ != 0) return true;
        if (depth_ == 1) {
            if (member_map()) bad_value();
            return true;  // an undeclared member is not ours to judge
        }
        // key_ may be moved from, because the parser reports a new key before the next value.
        if (depth_ == 2 && current_) current_->set(std::move(key_), std::move(v));
        else bad_value();
        return true;
    }

    std::array<OrderedStringMap*, MEMBER_COUNT> maps_;
    int depth_ = 0;
    int skip_depth_ = 0;  // depth of an undeclared member being skipped, 0 when none
    std::string member_;
    std::string key_;
    OrderedStringMap* current_ = nullptr;
};

}  // namespace

void append_json_string(std::string& out, std::string_view s) {
    out += '"';
    std::size_t i = 0;
    while (i < s.size()) {
        // Ids and timestamps are plain ASCII: copy such runs in one go.
        std::size_t run = i;
        while (run < s.size() && plain_ascii(static_cast<unsigned char>(s[run]))) ++run;
        out.append(s.data() + i, run - i);
        i = run;
        if (i >= s.size()) break;
        auto c = static_cast<unsigned char>(s[i]);
        if (c == '"') { out += "\\\""; ++i; continue; }
        if (c == '\\') { out += "\\\\"; ++i; continue; }
        if (c < 0x80) {
            switch (c) {
                case '\n': out += "\\n"; break;
                case '\r': out += "\\r"; break;
                case '\t': out += "\\t"; break;
                case '\b': out += "\\b"; break;
                case '\f': out += "\\f"; break;
                // Reached by the remaining control characters and by DEL, which plain_ascii leaves
                // out of its runs.
                default: append_u16(out, c);
            }
            ++i;
            continue;
        }
        // Bytes that are not UTF-8 become U+FFFD, which keeps the file valid.
        char32_t cp = decode_utf8(s, i);
        if (cp >= 0x10000) {
            cp -= 0x10000;
            append_u16(out, 0xD800 + (cp >> 10));
            append_u16(out, 0xDC00 + (cp & 0x3FF));
        } else {
            append_u16(out, cp);
        }
    }
    out += '"';
}

void append_member(std::string& out, std::string_view key, std::string_view value) {
    out.append(8, ' ');
    append_json_string(out, key);
    out += ": ";
    append_json_string(out, value);
}

// An empty map gives an empty string; the separator goes before each line but the first, so none
// trails.
std::string render_body(const OrderedStringMap& map) {
    std::string out;
    out.reserve(map.size() * 48);
    bool first = true;
    map.for_each([&](const std::string& k, const std::string& v) {
        if (!first) out += ",\n";
        first = false;
        append_member(out, k, v);
    });
    return out;
}

std::string render_file(const std::array<const OrderedStringMap*, MEMBER_COUNT>& maps) {
    std::string out = "{\n";
    bool first = true;
    for (std::size_t i = 0; i < maps.size(); ++i) {
        // Skipped before the separator is written, so leaving the member out leaves no dangling
        // comma.
        if (optional_member(i) && maps[i]->empty()) continue;
        if (!first) out += ",\n";
        first = false;
        out += "    \"";
        out += MEMBER_NAMES[i];
        if (maps[i]->empty()) {
            out += "\": {}";
        } else {
            out += "\": {\n";
            out += render_body(*maps[i]);
            out += "\n    }";
        }
    }
    out += "\n}";
    return out;
}

// A map is cleared only when its member turns up, so callers pass empty maps. A throw midway
// leaves them partly filled.
void parse_file(std::string_view text, const std::array<OrderedStringMap*, MEMBER_COUNT>& maps) {
    Filler filler(maps);
    nlohmann::ordered_json::sax_parse(text, &filler);
}

}  // namespace gravlin::state_json
